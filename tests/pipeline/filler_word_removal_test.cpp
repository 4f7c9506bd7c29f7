/*
 * Pins down how filler words, replacement rules and stray commas are taken out of a transcript,
 * mostly through tables of input and expected text. An entry without an arrow is removed, while
 * one with an arrow and a text to find is replaced. The script of the entry decides whether it
 * must stand alone or may sit inside a run of characters, and which marks are left at the gap.
 * Tidying runs even when the list is empty, so expected texts also reflect merged commas and
 * trimmed ends. The last tests cover quote stripping and the word sets of the sentence-case step.
 */
#include "pipeline/filler_word_removal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/sentence_case_words.hpp"

namespace murmurpad::pipeline {
namespace {

using Entries = std::vector<std::string>;

// The input is also printed on failure, since one loop runs the whole table.
struct FillerCase {
  std::string input;
  std::string expected;
};

TEST(FillerWordRemoval, LetterWordsAreRemovedAsWholeWords) {
  const Entries entries = {"嗯", "um"};
  const FillerCase cases[] = {
      {"嗯，我们开始吧", "我们开始吧"},
      {"So, um, we start", "So, we start"},
      {"Umbrella stays", "Umbrella stays"},
      {"um", ""},
      // Han and accented letters are word characters: no boundary, no match.
      {"我um说", "我um说"},
      {"我 um 说", "我 说"},
      {"umé", "umé"},
      {"é um", "é"},
      {"um\u0301", "um\u0301"},  // a combining accent continues the word
      {"x\u00a0um\u3000y", "x\u00a0\u3000y"},
  };
  for (const FillerCase& c : cases) {
    EXPECT_EQ(remove_filler_words(c.input, entries, true), c.expected) << c.input;
  }
}

TEST(FillerWordRemoval, CaseFlagAppliesToWordsOfSpacedScripts) {
  // Each removed word takes its comma along: three fillers and two commas go, and no mark is left
  // before "yes".
  EXPECT_EQ(remove_filler_words("Um, UM, um yes", {"um"}, true), "yes");
  EXPECT_EQ(remove_filler_words("UM yes", {"um"}, false), "UM yes");
  // Case folding reaches beyond ASCII: "ÄH" matches "äh" only with the flag set.
  EXPECT_EQ(remove_filler_words("ÄH ja äh", {"äh"}, true), "ja");
  EXPECT_EQ(remove_filler_words("ÄH ja äh", {"äh"}, false), "ÄH ja");
  EXPECT_EQ(remove_filler_words("Э, да", {"э"}, true), "да");
}

// Latin, Cyrillic and Hangul words are words only where they stand alone; Han and Thai ones
// wherever they stand, as those scripts write no spaces.
TEST(FillerWordRemoval, WordsOfSpacedScriptsAreRemovedOnlyAsWholeWords) {
  // "you know" shows that an entry may hold a space, and "né" must not be found at the end of
  // "Renée".
  const Entries entries = {"äh", "à", "э", "né", "어", "you know", "เอ่อ"};
  const FillerCase cases[] = {
      {"während", "während"},
      {"déjà", "déjà"},
      {"Zähne, ähnlich", "Zähne, ähnlich"},
      {"этаж поэт этот", "этаж поэт этот"},
      {"Renée", "Renée"},
      {"o né do", "o do"},
      {"Ну, э, ладно", "Ну, ладно"},
      {"어제 어 갔어", "어제 갔어"},
      {"you know, it works", "it works"},
      {"ผมเอ่อไป", "ผมไป"},
  };
  for (const FillerCase& c : cases) {
    EXPECT_EQ(remove_filler_words(c.input, entries, true), c.expected) << c.input;
  }
}

TEST(FillerWordRemoval, OtherWordsLeaveTheStrongestFullWidthMark) {
  const FillerCase cases[] = {
      {"好的，嗯，我们", "好的，我们"},
      {"好的。嗯，我们", "好的。我们"},
      {"好，嗯？", "好？"},
      {"Ok, 嗯, next", "Ok，next"},
      {"Ok. 嗯, next", "Ok。next"},
      {"真的？嗯。", "真的？"},
      {"走吧！嗯", "走吧！"},
      {"a 嗯 b", "ab"},
      {"嗯嗯，好", "好"},
      {"我嗯嗯嗯说", "我说"},
      {"嗯", ""},
  };
  // Where marks meet across the gap, a question or exclamation mark beats a full stop, and a full
  // stop beats a comma. "Ok. 嗯, next" has a stop and a comma, so a full-width stop remains and the
  // space after it goes.
  for (const FillerCase& c : cases) {
    EXPECT_EQ(remove_filler_words(c.input, {"嗯"}, true), c.expected) << c.input;
  }
}

TEST(FillerWordRemoval, EntriesAreCleanedBeforeUse) {
  // White space, commas and quotes around an entry are dropped first, so "  ，嗯, " acts as "嗯".
  EXPECT_EQ(remove_filler_words("a 嗯 b", {"  ，嗯, "}, false), "ab");
  EXPECT_EQ(remove_filler_words("a 呃 b", {"\"呃\""}, false), "ab");
  // Entries that are empty after cleaning are skipped; an empty search text must not match
  // everywhere.
  EXPECT_EQ(remove_filler_words("keep", {"", "  ", ",,"}, false), "keep");
}

TEST(FillerWordRemoval, ReplacementRules) {
  EXPECT_EQ(remove_filler_words("I'm gonna go", {"gonna -> going to"}, false), "I'm going to go");
  EXPECT_EQ(remove_filler_words("I'm gonna go", {"'gonna' → \"going to\""}, false),
            "I'm going to go");
  // Only ASCII quotes are stripped: curly quotes stay part of the text to find.
  EXPECT_EQ(remove_filler_words("say “gonna” now", {"“gonna” → going"}, false), "say going now");
  // The curly quotes belong to the search text, so the bare word is not found.
  EXPECT_EQ(remove_filler_words("say gonna now", {"“gonna” → going"}, false), "say gonna now");
  // FillerCase-insensitive only after the exact text was not found; the replacement is literal.
  EXPECT_EQ(remove_filler_words("Gonna go", {"gonna -> going to"}, true), "going to go");
  EXPECT_EQ(remove_filler_words("Gonna go", {"gonna -> going to"}, false), "Gonna go");
  // "$1" is put in as written and does not refer to a regex group.
  EXPECT_EQ(remove_filler_words("5 USD", {"usd -> $1"}, true), "5 $1");
  // Parentheses in the text to find are literal too: "(B)" finds "(b)" when case is ignored.
  EXPECT_EQ(remove_filler_words("a (b) c", {"(B) -> [x]"}, true), "a [x] c");
  // Without a text to find, the entry is a filler word.
  EXPECT_EQ(remove_filler_words("a -> x b", {"-> x"}, false), "a b");
}

TEST(FillerWordRemoval, EmptyListStillTidiesTheText) {
  // The leading comma, the double space and the trailing comma all go without any entry asking for
  // it.
  EXPECT_EQ(remove_filler_words("  ，hello  world,  ", {}, true), "hello world");
  EXPECT_EQ(remove_filler_words("、。text", {}, true), "text");
  // A repeated mark shrinks to one.
  EXPECT_EQ(remove_filler_words("Wait!!!", {}, true), "Wait!");
}

TEST(TidyCommas, MergesAndDropsCommas) {
  // A merged comma keeps a line break that followed it, as in "a, ,\nb", and gains a space where
  // none followed, as in "a,,b". Before an end mark or at either end of the text the comma is
  // dropped.
  const FillerCase cases[] = {
      {"a,, b", "a, b"},
      {"a, ,\nb", "a,\nb"},
      {"a,,b", "a, b"},
      {"yes, .", "yes."},
      {"yes ,\u3000?", "yes ?"},
      {", hello,", "hello"},
      {"\u00a0, hello ,\u202f", "hello"},
      {"a,\n", "a"},
      {"a, b", "a, b"},
  };
  for (const FillerCase& c : cases) EXPECT_EQ(tidy_commas(c.input), c.expected) << c.input;
}

TEST(TidyCommas, LongWhiteSpaceRunsStayLinear) {
  // With 200,000 spaces in each run, a scan that restarts at every space would need billions of
  // steps. The inner run must survive unchanged, while the one before the dropped comma goes with
  // it.
  const std::string spaces(200000, ' ');
  EXPECT_EQ(tidy_commas("a" + spaces + "b" + spaces + ","), "a" + spaces + "b");
}

TEST(FillerWordRemoval, StripQuotes) {
  // Outer white space goes first, then nested pairs of quotes one after the other; spaces inside
  // the quotes stay, as the next case shows.
  EXPECT_EQ(strip_quotes("  \"'word'\"  "), "word");
  EXPECT_EQ(strip_quotes("\" two words \""), " two words ");
  EXPECT_EQ(strip_quotes("“curly”"), "“curly”");
}

TEST(SentenceCaseWords, Sets) {
  // Exact sizes reveal an entry that was lost, added or merged with a duplicate.
  EXPECT_EQ(abbreviation_set().size(), 131u);
  EXPECT_EQ(given_name_set().size(), 385u);
  EXPECT_TRUE(abbreviation_set().contains("Ph.D"));
  // Lookups are by exact spelling, so lower case does not match.
  EXPECT_FALSE(abbreviation_set().contains("dr"));
  EXPECT_TRUE(given_name_set().contains("Zoey"));
  EXPECT_FALSE(given_name_set().contains("zoey"));
}

}  // namespace
}  // namespace murmurpad::pipeline
