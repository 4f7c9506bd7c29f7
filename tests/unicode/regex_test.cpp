/*
 * Pins down the behaviour that callers of Regex rely on: Unicode-aware classes and case folding,
 * byte offsets that fall on UTF-8 boundaries, and the replacement template syntax. Patterns go
 * through re(), which turns a compile error into a test failure, and results are flattened by
 * texts() or strings() so that whole lists compare at once. The later tests cover the limits:
 * malformed subjects, bad patterns, runaway backtracking and one Regex shared by several threads.
 */
#include "unicode/regex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"

namespace murmurpad::unicode {
namespace {

// On a compile error the test is marked failed and a pattern that can never match is returned, so
// the caller carries on without dereferencing an empty result. The error text is only evaluated
// when the expectation fails.
Regex re(std::string_view pattern, RegexOptions options = {}) {
  auto compiled = Regex::compile(pattern, options);
  EXPECT_TRUE(compiled) << pattern << ": " << compiled.error();
  return compiled ? *compiled : Regex::fixed("(?!)");
}

std::vector<std::string> texts(const std::vector<RegexMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.emplace_back(m.text);
  return out;
}

std::vector<std::string> strings(const std::vector<std::string_view>& pieces) {
  return {pieces.begin(), pieces.end()};
}

TEST(Regex, WordBoundariesWithAccentedAndCjkLetters) {
  // The last letter is two bytes in UTF-8. The closing \b holds only if the engine classifies the
  // whole scalar as a word character instead of looking at single bytes.
  const Regex cafe = re("\\bcaf\u00e9\\b");
  EXPECT_TRUE(cafe.is_match("un caf\u00e9 noir"));
  EXPECT_TRUE(cafe.is_match("caf\u00e9."));
  EXPECT_FALSE(cafe.is_match("caf\u00e9s"));
  // The accented letter before "caf" is a word character too, so there is no boundary in front of
  // it.
  EXPECT_FALSE(cafe.is_match("d\u00e9caf\u00e9"));

  // Han characters are word characters, so an embedded Latin word has no boundary around it.
  const Regex world = re("\\bworld\\b");
  EXPECT_FALSE(world.is_match("\u4f60\u597dworld\u518d\u89c1"));
  EXPECT_TRUE(world.is_match("\u4f60\u597d world\u3002"));
  EXPECT_EQ(texts(re("\\b\\w+\\b").find_all("\u00e9t\u00e9 \u65e5\u672c\u8a9e, na\u00efve")),
            (std::vector<std::string>{"\u00e9t\u00e9", "\u65e5\u672c\u8a9e", "na\u00efve"}));
}

TEST(Regex, UnicodeClassesAndScripts) {
  // Han and hiragana are separate scripts, so the second run ends after two characters although
  // Japanese text continues.
  EXPECT_EQ(texts(re("\\p{sc=Han}+").find_all("\u4e2d\u6587abc\u65e5\u672c\u3072\u3089")),
            (std::vector<std::string>{"\u4e2d\u6587", "\u65e5\u672c"}));
  EXPECT_FALSE(re("\\p{sc=Han}").is_match("\u3072\u3089\u304c\u306a"));  // hiragana
  for (const char* space : {"\u00a0", "\u202f", "\u3000", "\u0085", "\u2028", "\t"}) {
    EXPECT_TRUE(re("^a\\sb$").is_match(std::string("a") + space + "b")) << space;
  }
  // U+200B is a zero width space by name, but it lacks the White_Space property.
  EXPECT_FALSE(re("\\s").is_match("\u200b"));
  EXPECT_TRUE(re("^\\d+$").is_match("\u0661\u0662\u0663"));  // Arabic-Indic digits
  // Only white space directly before punctuation goes: the space between "." and "next" stays
  // because a letter follows it.
  EXPECT_EQ(re("\\s+([.!?,;:])").replace_all("word\u3000. next\u00a0!", "$1"), "word. next!");
}

TEST(Regex, CaseInsensitiveIsUnicodeAware) {
  const RegexOptions ci{.case_insensitive = true};
  EXPECT_TRUE(re("\u00e9cole", ci).is_match("\u00c9COLE"));
  // The pattern holds both the medial and the final small sigma, and each has to match the same
  // capital.
  EXPECT_TRUE(re("\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", ci)
                  .is_match("\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3"));
  EXPECT_TRUE(re("k", ci).is_match("\u212a"));  // Kelvin sign
  EXPECT_TRUE(re("(?i)hello").is_match("HeLLo"));
  EXPECT_FALSE(re("\u00e9cole").is_match("\u00c9COLE"));
}

TEST(Regex, AnchorsAndDot) {
  // `$` is the very end unless multi-line; `.` stops only at \n unless dot-all.
  EXPECT_FALSE(re("a$").is_match("a\n"));
  EXPECT_TRUE(re("a$", {.multi_line = true}).is_match("a\nb"));
  EXPECT_TRUE(re("^b", {.multi_line = true}).is_match("a\nb"));
  EXPECT_FALSE(re("a.b").is_match("a\nb"));
  EXPECT_TRUE(re("a.b").is_match("a\rb"));
  EXPECT_TRUE(re("a.b", {.dot_all = true}).is_match("a\nb"));
  // In extended mode blanks and everything from # to the line end are ignored, which leaves the
  // pattern abc.
  EXPECT_TRUE(re("a b # comment\n c", {.extended = true}).is_match("abc"));
  // The lazy .*? stops at the first closing tag, so the second one survives as part of the answer.
  EXPECT_EQ(re("(?is)^\\s*<think[^>]*>.*?</think>\\s*")
                .replace_first("  <THINK a=1>x\ny</think>\n answer </think>", ""),
            "answer </think>");
}

TEST(Regex, CapturesAndNamedGroups) {
  // Both spellings of a named group are accepted. Named groups are numbered as well, so key is 1,
  // value is 2 and the semicolon is 3.
  const Regex r = re("(?P<key>\\w+)=(?<value>\\w+)?(;)?");
  auto caps = r.captures("  name=\u00e9t\u00e9; flag=");
  ASSERT_TRUE(caps);
  // The count includes group 0, the whole match.
  EXPECT_EQ(caps->size(), 4u);
  EXPECT_EQ(caps->group(0)->text, "name=\u00e9t\u00e9;");
  EXPECT_EQ(caps->group(0)->start, 2u);
  EXPECT_EQ(caps->named("key")->text, "name");
  EXPECT_EQ(caps->named("value")->text, "\u00e9t\u00e9");
  // Offsets are bytes: the value starts at 7 and takes 2 + 1 + 2 bytes, so it ends at 12.
  EXPECT_EQ(caps->named("value")->end, 12u);
  EXPECT_EQ(caps->group(3)->text, ";");
  // An index past the last group and an unknown name both answer nullopt, just like a group that
  // took no part in the match.
  EXPECT_EQ(caps->group(4), std::nullopt);
  EXPECT_EQ(caps->named("missing"), std::nullopt);

  auto all = r.captures_all("  name=\u00e9t\u00e9; flag=");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].named("key")->text, "flag");
  EXPECT_EQ(all[1].named("value"), std::nullopt);
  EXPECT_EQ(all[1].group(3), std::nullopt);

  // The search starts at the space after "a=1", so the first pair is skipped.
  auto later = r.captures("a=1 b=2", 3);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->named("key")->text, "b");
}

struct ReplaceCase {
  std::string replacement;
  std::string expected;
};

TEST(Regex, ReplacementTemplates) {
  // On "ab1-cd" this matches "ab1" with tail "1", then "cd" with tail unset. Each expected string
  // below is therefore two expansions joined by the untouched "-".
  const Regex r = re("(?P<word>[a-z]+)(?P<tail>\\d)?");
  const std::vector<ReplaceCase> cases = {
      {"<$1>", "<ab>-<cd>"},
      {"$0$0", "ab1ab1-cdcd"},
      {"${word}_", "ab_-cd_"},
      {"$word_", "-"},  // the name is "word_", which is no group
      {"${1}x", "abx-cdx"},
      {"$1x", "-"},           // the name is "1x"
      {"[$tail]", "[1]-[]"},  // an unset group inserts nothing
      {"$$1", "$1-$1"},
      {"$", "$-$"},
      {"$-", "$--$-"},
      {"${word", "${word-${word"},  // no closing brace: literal
      {"${}", "-"},
      {"$9", "-"},
      {"${+2}", "1-"},
      {"$\u00e9", "$\u00e9-$\u00e9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.replace_all("ab1-cd", c.replacement), c.expected) << c.replacement;
  }
  EXPECT_EQ(r.replace_first("ab1-cd", "<$word>"), "<ab>-cd");
  // A match needs at least one letter, so the bare number is left alone.
  EXPECT_EQ(r.replace_all("no digits? no: 42", "X"), "X X? X: 42");
  // The callback's result replaces the whole match, so the digit of "ab1" disappears and only the
  // two letters of the word are counted.
  EXPECT_EQ(r.replace_all("ab1-cd",
                          [](const RegexCaptures& caps) {
                            return std::string(caps.named("word")->text.size(), '*');
                          }),
            "**-**");
  EXPECT_EQ(re("x").replace_all("abc", "$0"), "abc");
  // The match covers both commas and the two blanks after them; the template puts back one comma
  // and the captured blanks.
  EXPECT_EQ(re(",\\s*,(?P<tail>\\s*)").replace_all("a, ,  b", ",${tail}"), "a,  b");
}

TEST(Regex, EmptyMatchesAdvanceOneScalarValue) {
  // An empty match right after a match is not reported (as in the Rust regex crate).
  EXPECT_EQ(re("a*").replace_all("baaa", "-"), "-b-");
  // Empty match at 0, then "aaa" at 1 to 4. The empty match at 4 touches the previous one and is
  // dropped, and the one at the end, 5, is reported.
  EXPECT_EQ(re("a*").replace_all("baaac", "-"), "-b-c-");
  // Positions inside a UTF-8 sequence are never offered.
  std::vector<std::size_t> starts;
  // The characters take 3, 2 and 1 bytes, so the starts are 0, 3, 5 and finally 6, the end of the
  // text.
  for (const auto& m : re("").find_all("\u65e5\u00e9a")) starts.push_back(m.start);
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 3, 5, 6}));
  EXPECT_EQ(re("").replace_all("\u00e9\U0001F600", "|"), "|\u00e9|\U0001F600|");
  EXPECT_EQ(re("x*").replace_all("", "-"), "-");
  EXPECT_EQ(re("\\b").replace_all("hi yo", "|"), "|hi| |yo|");
}

TEST(Regex, Split) {
  // Adjacent separators and a trailing one both produce empty pieces; nothing is dropped.
  EXPECT_EQ(strings(re("\\s*,\\s*").split("a , b,,c ,")),
            (std::vector<std::string>{"a", "b", "", "c", ""}));
  EXPECT_EQ(strings(re(",").split("")), (std::vector<std::string>{""}));
  // The empty pattern matches at 0, 1 and 2, which gives an empty piece at either end.
  EXPECT_EQ(strings(re("").split("ab")), (std::vector<std::string>{"", "a", "b", ""}));
  EXPECT_EQ(strings(re("\\s+").split("\u4e00\u3000\u4e8c three")),
            (std::vector<std::string>{"\u4e00", "\u4e8c", "three"}));
}

TEST(Regex, FindFromAnOffset) {
  const Regex r = re("\\bx");
  EXPECT_EQ(r.find("x ax x", 1)->start, 5u);  // the lookbehind sees the text before the offset
  // An offset equal to the length, or beyond it, yields no match instead of an error.
  EXPECT_EQ(r.find("x ax x", 6), std::nullopt);
  EXPECT_EQ(r.find("x ax x", 7), std::nullopt);
  EXPECT_EQ(re("a").find("\u00e9a", 1), std::nullopt) << "inside a UTF-8 sequence";
  EXPECT_EQ(re("a").find("\u00e9a", 2)->start, 2u);
}

TEST(Regex, InvalidUtf8SubjectNeverMatches) {
  const std::string subject = "abc\xFF";
  const Regex r = re("b");
  // The "b" comes before the bad byte, yet the subject is refused as a whole. Replacing then
  // returns the text unchanged and splitting returns a single piece.
  EXPECT_FALSE(r.is_match(subject));
  EXPECT_TRUE(r.find_all(subject).empty());
  EXPECT_EQ(r.replace_all(subject, "x"), subject);
  EXPECT_EQ(r.split(subject).size(), 1u);
}

TEST(Regex, CompileErrorsNameMessageAndOffset) {
  auto unclosed = Regex::compile("ab(c");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(), "missing closing parenthesis at offset 4");
  auto quantifier = Regex::compile("a**+");
  ASSERT_FALSE(quantifier);
  EXPECT_EQ(quantifier.error(), "quantifier does not follow a repeatable item at offset 2");
  EXPECT_FALSE(Regex::compile("a\\Cb")) << "\\C could split a UTF-8 sequence";
  // fixed() ends the process on a bad pattern. The expected text is itself a regex, hence the
  // escaped brackets.
  EXPECT_DEATH(Regex::fixed("[a"),
               "invalid regex \\[a: missing terminating \\] for character "
               "class at offset 2");
}

TEST(Regex, EscapedLiteralMatchesOnlyItself) {
  const std::string literal = "a.b*c(1)+[x]{2}^$|\\?#&-~ \u00e9";
  const std::string escaped = regex_escape(literal);
  EXPECT_EQ(escaped, "a\\.b\\*c\\(1\\)\\+\\[x\\]\\{2\\}\\^\\$\\|\\\\\\?\\#\\&\\-\\~ \u00e9");
  const Regex r = re(escaped);
  EXPECT_TRUE(r.is_match("<" + literal + ">"));
  // An unescaped dot would accept the X.
  EXPECT_FALSE(r.is_match("aXb*c(1)+[x]{2}^$|\\?#&-~ \u00e9"));
  // Escaping must hold inside a character class too, where ^ can negate, - can form a range and ]
  // closes the class.
  EXPECT_TRUE(re("[" + regex_escape("^a-c]") + "]+$").is_match("-^]"));
}

TEST(Regex, CatastrophicBacktrackingGivesUpAndWarnsOnce) {
  log::ScopedCapture capture;
  // Nested repetition can divide a run of n letters in 2^(n-1) ways, and the final "b" makes every
  // division fail, so 64 letters are far beyond exhaustive search.
  const Regex r = re("(a+)+$");
  const std::string subject = std::string(64, 'a') + "b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(r.is_match(subject));
  EXPECT_FALSE(r.find(subject));
  EXPECT_EQ(r.replace_all(subject, "x"), subject);
  // Generous: the point is that it ends at all; unbounded backtracking would take ages.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  std::size_t warnings = 0;
  for (const auto& record : capture.records()) {
    // The filter on level and text keeps unrelated log records out of the count. The three calls
    // above share one Regex and may warn only once between them.
    if (record.level == log::Level::warn && record.message.find("Regex") != std::string::npos) {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1u);

  // Ordinary work on long texts stays within the limits.
  const std::string long_reply = "<think>" + std::string(2'000'000, 'x') + "</think> done";
  EXPECT_EQ(re("(?s)^\\s*<think[^>]*>.*?</think>\\s*").replace_first(long_reply, ""), "done");
  // The repeated group runs 50,000 times, which checks that the limits leave room for long but
  // linear matches.
  EXPECT_EQ(re("(?:x|y)+z").find(std::string(50'000, 'x') + "z")->end, 50'001u);
}

TEST(Regex, SharedAcrossThreads) {
  const Regex r = re("(?P<n>\\d+)\\s*(\\p{sc=Han})");
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is never resized, so no lock is needed;
  // the main thread reads it after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads are running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // The number ranges do not overlap: thread 2 uses 2000 to 2499. Match data leaking between
        // threads would show up as a foreign number.
        const std::string n = std::to_string(t * 1000 + i);
        const std::string subject = "x " + n + " \u4e2a y " + n + "\u4e2a";
        const auto all = r.captures_all(subject);
        if (all.size() != 2 || all[0].named("n")->text != n || all[1].named("n")->text != n) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace murmurpad::unicode
