#include "text/language_detector.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "unicode/regex.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::text {
namespace {

struct LanguagePattern {
  std::string_view code;
  unicode::Regex pattern;  // matches exactly one character of the language
};

// Script classes use the Script property (sc=), not Script_Extensions: the CJK punctuation
// shared by several scripts must not count as Han or kana.
const std::array<LanguagePattern, 6>& language_patterns() {
  static const std::array<LanguagePattern, 6> patterns = {{
      {"zh", unicode::Regex::fixed(R"(\p{sc=Han})")},
      {"ja", unicode::Regex::fixed(R"([\p{sc=Hiragana}\p{sc=Katakana}])")},
      {"ko", unicode::Regex::fixed(R"(\p{sc=Hangul})")},
      {"de", unicode::Regex::fixed("[äöüßÄÖÜ]")},
      {"fr", unicode::Regex::fixed("[àâäèéêëìîïòôöùûüçÀÂÄÈÉÊËÌÎÏÒÔÖÙÛÜÇ]")},
      {"es", unicode::Regex::fixed("[ñáéíóúüÑÁÉÍÓÚÜ¿¡]")},
  }};
  return patterns;
}

// Ties between equal shares go to the first code of this order, so Spanish wins over German and
// French for letters all three share.
constexpr std::array<std::string_view, 6> kTieOrder = {"zh", "ja", "ko", "es", "de", "fr"};
constexpr float kMinimumShare = 0.02f;

std::size_t non_white_space_count(std::string_view text) {
  std::size_t count = 0;
  for (char32_t c : unicode::to_utf32(text)) {
    if (!unicode::is_white_space(c)) ++count;
  }
  return count;
}

struct Counts {
  std::size_t total = 0;                 // non-white-space characters of the trimmed text
  std::array<std::size_t, 6> matches{};  // per entry of language_patterns()
};

Counts count_characters(std::string_view trimmed) {
  Counts counts;
  counts.total = non_white_space_count(trimmed);
  if (counts.total == 0) return counts;
  const auto& patterns = language_patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    counts.matches[i] = patterns[i].pattern.find_all(trimmed).size();
  }
  return counts;
}

std::size_t matches_of(const Counts& counts, std::string_view code) {
  const auto& patterns = language_patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i].code == code) return counts.matches[i];
  }
  return 0;
}

float share(std::size_t matches, std::size_t total) {
  return static_cast<float>(matches) / static_cast<float>(total);
}

std::string_view guess_code(const Counts& counts) {
  if (counts.total == 0) return "en";
  float best = 0;
  for (std::size_t matches : counts.matches) best = std::max(best, share(matches, counts.total));
  if (best < kMinimumShare) return "en";
  for (std::string_view code : kTieOrder) {
    if (share(matches_of(counts, code), counts.total) == best) return code;
  }
  return "en";
}

std::size_t ascii_letter_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }));
}

}  // namespace

std::string detect_language(std::string_view text) {
  return std::string(guess_code(count_characters(unicode::trim(text))));
}

LanguageGuess detect_language_with_confidence(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  const Counts counts = count_characters(trimmed);
  const std::string_view code = guess_code(counts);
  if (counts.total == 0) return {std::string(code), 0};
  const std::size_t backing = code == "en" ? ascii_letter_count(trimmed) : matches_of(counts, code);
  return {std::string(code), std::min(share(backing, counts.total), 1.0f)};
}

}  // namespace murmurpad::text
