/*
 * Guesses a text's language for the statistics from the share of its non-blank characters that
 * each language's pattern matches. The largest share wins, and English is the answer when no
 * pattern matches enough.
 */
#include "telemetry/language_guess.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::telemetry {
namespace {

constexpr float kMinimumShare = 0.02F;

}  // namespace

std::uint64_t count_stat_characters(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_next moves pos past the character it reads, which is what ends the loop.
    if (!unicode::is_white_space(unicode::decode_next(text, pos))) ++count;
  }
  return count;
}

std::string detect_language_for_stats(const LanguagePatterns& patterns, std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  const std::uint64_t counted = count_stat_characters(trimmed);
  // Also keeps the division below from having a zero divisor.
  if (counted == 0) return "en";
  // The order is the tie-break.
  const std::array<std::pair<const unicode::Regex*, std::string_view>, 6> classes = {{
      {&patterns.zh, "zh"},
      {&patterns.ja, "ja"},
      {&patterns.ko, "ko"},
      {&patterns.es, "es"},
      {&patterns.de, "de"},
      {&patterns.fr, "fr"},
  }};
  std::string_view best = "en";
  float best_share = 0;
  for (const auto& [pattern, code] : classes) {
    const float share =
        static_cast<float>(pattern->count_matches(trimmed)) / static_cast<float>(counted);
    // Strictly greater, so an equal share leaves the earlier class in place.
    if (share > best_share) {
      best_share = share;
      best = code;
    }
  }
  // Among 100 counted characters, two matches are enough and one gives "en".
  return best_share >= kMinimumShare ? std::string(best) : "en";
}

}  // namespace murmurpad::telemetry
