/*
 * Builds the text shown while segments are still arriving. Messages are put into slots by index,
 * the unbroken run from slot 0 is split into a settled part and a fresh tail, the two are merged
 * apart, and the results are joined where they overlap. The join tries a range of overlap lengths
 * and accepts a partial match, so two versions that differ in a word or two still line up. Nothing
 * is kept between calls: each preview is computed from the whole message list.
 */
#include "pipeline/segment_preview.hpp"

#include <algorithm>

#include "pipeline/transcript_merge.hpp"
#include "text/language_detector.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

// The last three contiguous segments are merged afresh with whatever came after them; the
// older ones are merged apart, so a late segment never reshapes the settled start.
constexpr std::size_t kFreshSegments = 3;
constexpr std::size_t kMaxOverlapWords = 8;
constexpr std::size_t kMaxOverlapChars = 48;
constexpr std::size_t kMinCharsForDetection = 12;
constexpr float kEnglishConfidence = 0.6F;

bool same_word_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The overlap length k in 1..n with the most matching positions, provided more than half of
// its positions match; ties keep the smaller k. 0 when none qualifies.
template <class Matches>
std::size_t best_overlap(std::size_t n, Matches matches) {
  std::size_t best = 0;
  std::size_t best_matches = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t m = matches(k);
    // Integer division rounds k / 2 down, so k = 1 needs 1 match, k = 3 needs 2 and k = 4 needs 3.
    if (m > k / 2 && m > best_matches) {
      best = k;
      best_matches = m;
    }
  }
  return best;
}

// Only the longer text is judged; one below the minimum length counts as not English and leads to
// the character join.
bool english_words(std::string_view a, std::string_view b) {
  const std::string_view longer = b.size() > a.size() ? b : a;
  if (unicode::scalar_count(longer) < kMinCharsForDetection) return false;
  const text::LanguageGuess guess = text::detect_language_with_confidence(longer);
  return guess.code == "en" && guess.confidence >= kEnglishConfidence;
}

// For "we went to the" and "to the shop", length 2 matches both words, so only "shop" is appended.
// Since n exceeds neither word count, wa.size() - len cannot wrap.
std::string join_by_words(std::string_view a, std::string_view b) {
  const auto wa = word_spans(a);
  const auto wb = word_spans(b);
  const std::size_t n = std::min({kMaxOverlapWords, wa.size(), wb.size()});
  auto word = [](std::string_view text, std::pair<std::size_t, std::size_t> span) {
    return text.substr(span.first, span.second - span.first);
  };
  const std::size_t k = best_overlap(n, [&](std::size_t len) {
    std::size_t m = 0;
    for (std::size_t i = 0; i < len; ++i) {
      if (same_word_ascii_folded(word(a, wa[wa.size() - len + i]), word(b, wb[i]))) ++m;
    }
    return m;
  });
  if (k == 0) return join_with_space(a, b);
  const std::string_view rest = k < wb.size() ? b.substr(wb[k].first) : std::string_view();
  return join_with_space(a, rest);
}

std::string join_by_characters(std::string_view a, std::string_view b) {
  // In UTF-32 each index is one code point, so cutting `b` at k cannot split a UTF-8 sequence.
  const std::u32string ca = unicode::to_utf32(a);
  const std::u32string cb = unicode::to_utf32(b);
  const std::size_t n = std::min({kMaxOverlapChars, ca.size(), cb.size()});
  const std::size_t k = best_overlap(n, [&](std::size_t len) {
    std::size_t m = 0;
    for (std::size_t i = 0; i < len; ++i) {
      if (ca[ca.size() - len + i] == cb[i]) ++m;
    }
    return m;
  });
  if (k == 0) return join_with_space(a, b);
  return join_with_space(a, unicode::to_utf8(std::u32string_view(cb).substr(k)));
}

}  // namespace

std::string join_preview_parts(std::string_view a, std::string_view b) {
  return english_words(a, b) ? join_by_words(a, b) : join_by_characters(a, b);
}

std::optional<std::string> assemble_segment_preview(
    const std::vector<TranscriptionResultMessage>& segments, std::uint64_t segment_count) {
  std::vector<std::optional<std::string>> slots(segment_count);
  for (const TranscriptionResultMessage& message : segments) {
    // The last message for an index wins, and an index beyond the count is ignored. An empty text
    // still fills its slot and so counts as received.
    if (message.segment_index < segment_count) slots[message.segment_index] = message.text;
  }
  std::size_t contiguous = 0;
  while (contiguous < slots.size() && slots[contiguous]) ++contiguous;
  std::vector<std::string> later;
  for (std::size_t i = contiguous; i < slots.size(); ++i) {
    if (slots[i]) later.push_back(*slots[i]);
  }
  if (contiguous == 0 && later.empty()) return std::nullopt;

  // With slots 0 to 3 and 5 filled, contiguous is 4 and split is 1: slot 0 is settled, while 1, 2,
  // 3 and 5 are fresh. The guard keeps the unsigned subtraction from wrapping.
  const std::size_t split = contiguous < kFreshSegments ? 0 : contiguous - kFreshSegments;
  std::vector<std::string> settled;
  std::vector<std::string> fresh;
  for (std::size_t i = 0; i < contiguous; ++i) (i < split ? settled : fresh).push_back(*slots[i]);
  fresh.insert(fresh.end(), later.begin(), later.end());
  const std::string first = merge_segments(settled);
  const std::string second = merge_segments(fresh);
  if (first.empty()) return second;
  if (second.empty()) return first;
  return join_preview_parts(first, second);
}

}  // namespace murmurpad::pipeline
