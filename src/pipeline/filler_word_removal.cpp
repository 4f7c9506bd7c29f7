#include "pipeline/filler_word_removal.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "pipeline/text_edits.hpp"
#include "pipeline/transcript_normalization.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

struct ReplacementRule {
  std::string from;
  std::string to;
};

struct ParsedEntries {
  std::vector<ReplacementRule> rules;
  std::vector<std::string> spaced_words;
  std::vector<std::string> unspaced_words;
};

// Chinese, Japanese and the scripts of South-East Asia write no spaces between words, so a filler
// there is found wherever it stands; in every other script only as a whole word.
bool is_unspaced_script_word(std::string_view word) {
  static const unicode::Regex unspaced = unicode::Regex::fixed(
      R"([\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\p{sc=Thai}\p{sc=Lao}\p{sc=Khmer}\p{sc=Myanmar}])");
  return unspaced.is_match(word);
}

std::string clean_filler_word(std::string_view entry) {
  const std::string_view word =
      unicode::trim(strip_affixes(unicode::trim(entry), {",", "，"}, {",", "，"}));
  return std::string(unicode::trim(strip_affixes(word, {"\"", "'"}, {"\"", "'"})));
}

ParsedEntries parse_entries(const std::vector<std::string>& entries) {
  ParsedEntries parsed;
  for (const std::string& raw : entries) {
    const std::string_view trimmed = unicode::trim(raw);
    if (trimmed.empty()) continue;
    const std::string entry = replace_all_exact(trimmed, "→", "->");
    if (const std::size_t arrow = entry.find("->"); arrow != std::string::npos) {
      std::string from = strip_quotes(std::string_view(entry).substr(0, arrow));
      if (!from.empty()) {
        parsed.rules.push_back(
            {std::move(from), strip_quotes(std::string_view(entry).substr(arrow + 2))});
        continue;
      }
    }
    std::string word = clean_filler_word(entry);
    if (word.empty()) continue;
    (is_unspaced_script_word(word) ? parsed.unspaced_words : parsed.spaced_words)
        .push_back(std::move(word));
  }
  return parsed;
}

std::string apply_rule(std::string text, const ReplacementRule& rule, bool case_insensitive) {
  std::string exact = replace_all_exact(text, rule.from, rule.to);
  if (!case_insensitive || exact != text) return exact;
  const auto pattern =
      unicode::Regex::compile(unicode::regex_escape(rule.from), {.case_insensitive = true});
  if (!pattern) return text;
  // The replacement is literal text: "$" in it means a dollar sign.
  return pattern->replace_all(text, [&rule](const unicode::RegexCaptures&) { return rule.to; });
}

// Whole-word matching as Unicode defines word characters (letters and other alphabetic
// characters, combining marks, decimal digits, connectors, joiners), so that "um" is found
// neither inside "umé" nor glued to a Han character.
constexpr std::string_view kWordChar = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])";

std::string remove_whole_words(const std::string& text, std::vector<std::string> words,
                               bool case_insensitive) {
  // Longest first, so that a phrase wins over the word it starts with.
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string alternation;
  for (const std::string& word : words) {
    if (!alternation.empty()) alternation += '|';
    alternation += unicode::regex_escape(word);
  }
  const std::string pattern_text = "(?<!" + std::string(kWordChar) + ")(?:" + alternation + ")(?!" +
                                   std::string(kWordChar) + ")";
  const auto pattern =
      unicode::Regex::compile(pattern_text, {.case_insensitive = case_insensitive});
  if (!pattern) return text;
  return tidy_commas(pattern->replace_all(text, ""));
}

// A filler word between, before or after marks: the patterns around the word w, in the order
// they are tried, and the one full-width mark (or nothing) each leaves.
struct FillerPattern {
  std::string_view before;
  int repeats;
  std::string_view after;
  std::string_view replacement;
};

constexpr std::array<FillerPattern, 64> kFillerPatterns = {{
    {", ", 1, ", ", "，"}, {"，", 1, ", ", "，"}, {", ", 1, "，", "，"}, {"，", 1, "，", "，"},
    {". ", 1, ", ", "。"}, {"。", 1, ", ", "。"}, {". ", 1, "，", "。"}, {"。", 1, "，", "。"},
    {", ", 1, ". ", "。"}, {"，", 1, ". ", "。"}, {", ", 1, "。", "。"}, {"，", 1, "。", "。"},
    {"? ", 1, ", ", "？"}, {"？", 1, ", ", "？"}, {"? ", 1, "，", "？"}, {"？", 1, "，", "？"},
    {", ", 1, "? ", "？"}, {"，", 1, "? ", "？"}, {", ", 1, "？", "？"}, {"，", 1, "？", "？"},
    {"! ", 1, ", ", "！"}, {"！", 1, ", ", "！"}, {"! ", 1, "，", "！"}, {"！", 1, "，", "！"},
    {", ", 1, "! ", "！"}, {"，", 1, "! ", "！"}, {", ", 1, "！", "！"}, {"，", 1, "！", "！"},
    {", ", 1, " ", "，"},  {"，", 1, " ", "，"},  {". ", 1, " ", "。"},  {"。", 1, " ", "。"},
    {"? ", 1, " ", "？"},  {"？", 1, " ", "？"},  {"! ", 1, " ", "！"},  {"！", 1, " ", "！"},
    {", ", 1, "", "，"},   {"，", 1, "", "，"},   {". ", 1, "", "。"},   {"。", 1, "", "。"},
    {"? ", 1, "", "？"},   {"？", 1, "", "？"},   {"! ", 1, "", "！"},   {"！", 1, "", "！"},
    {" ", 1, ", ", "，"},  {" ", 1, "，", "，"},  {" ", 1, ". ", "。"},  {" ", 1, "。", "。"},
    {" ", 1, "? ", "？"},  {" ", 1, "？", "？"},  {" ", 1, "! ", "！"},  {" ", 1, "！", "！"},
    {"", 1, ", ", "，"},   {"", 1, "，", "，"},   {"", 1, ". ", "。"},   {"", 1, "。", "。"},
    {"", 1, "? ", "？"},   {"", 1, "？", "？"},   {"", 1, "! ", "！"},   {"", 1, "！", "！"},
    {" ", 1, " ", ""},     {"", 2, "，", "，"},   {"", 2, ", ", "，"},   {"", 3, "", ""},
}};

std::string remove_unspaced_word(std::string text, const std::string& word) {
  // Every pattern holds the word and every replacement is a mark, so a text without the word
  // cannot change.
  if (text.find(word) == std::string::npos) return text;
  for (const FillerPattern& p : kFillerPatterns) {
    std::string pattern(p.before);
    for (int i = 0; i < p.repeats; ++i) pattern += word;
    pattern += p.after;
    text = replace_all_exact(text, pattern, p.replacement);
  }
  return replace_all_exact(text, word, "");
}

const unicode::Regex& duplicate_comma() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"(,\s*+,(?P<tail>\s*+))");
  return pattern;
}
const unicode::Regex& comma_before_end_mark() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"(,\s*+([.?!]))");
  return pattern;
}
const unicode::Regex& leading_comma() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"(\A\s*+,\s*+)");
  return pattern;
}
// Anchored at the very end (not before a final line feed). The match must start where a
// white-space run starts, so long runs elsewhere are not rescanned from every position.
const unicode::Regex& trailing_comma() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"((?<!\s)\s*+,\s*+\z)");
  return pattern;
}

}  // namespace

std::string strip_quotes(std::string_view text) {
  return std::string(strip_affixes(unicode::trim(text), {"\"", "'"}, {"\"", "'"}));
}

std::string tidy_commas(std::string_view text) {
  std::string out = duplicate_comma().replace_all(text, [](const unicode::RegexCaptures& caps) {
    const auto tail = caps.named("tail");
    return tail && !tail->text.empty() ? "," + std::string(tail->text) : std::string(", ");
  });
  out = comma_before_end_mark().replace_all(out, "$1");
  out = leading_comma().replace_all(out, "");
  return trailing_comma().replace_all(out, "");
}

std::string remove_filler_words(std::string_view text, const std::vector<std::string>& entries,
                                bool case_insensitive) {
  const ParsedEntries parsed = parse_entries(entries);
  std::string out(text);
  for (const ReplacementRule& rule : parsed.rules)
    out = apply_rule(std::move(out), rule, case_insensitive);
  if (!parsed.spaced_words.empty()) {
    out = remove_whole_words(out, parsed.spaced_words, case_insensitive);
  }
  for (const std::string& word : parsed.unspaced_words) {
    out = remove_unspaced_word(std::move(out), word);
  }
  out = tidy_commas(out);
  out = std::string(unicode::trim(strip_affixes(out, {"，", " ", "、", "。"}, {})));
  out = collapse_space_runs(out);
  return collapse_repeated_punctuation(out);
}

}  // namespace murmurpad::pipeline
