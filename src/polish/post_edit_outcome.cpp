#include "polish/post_edit_outcome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "log/log.hpp"
#include "polish/cjk_characters.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::polish {
namespace {

constexpr std::string_view kPostEditTarget = "murmurpad_speech::modules::post_edit_learning";
constexpr std::size_t kShortTextChars = 30;
constexpr std::size_t kLcsTextLimit = 500;
constexpr double kScriptMismatch = 0.5;
constexpr double kMinOverlapRatio = 0.05;

bool uses_only_characters_of(std::u32string_view candidate, std::u32string_view output) {
  const std::set<char32_t> available(output.begin(), output.end());
  return std::all_of(candidate.begin(), candidate.end(),
                     [&](char32_t c) { return available.contains(c); });
}

std::set<std::string> distinct_words(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (unicode::is_white_space(c)) {
      if (!word.empty()) words.insert(std::move(word));
      word.clear();
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  if (!word.empty()) words.insert(std::move(word));
  return words;
}

// Another script or almost nothing in common: the field is likely another one.
bool looks_unrelated(const std::u32string& output, const std::u32string& candidate,
                     std::string_view output_text, std::string_view candidate_text) {
  const double output_cjk = cjk_ratio(output_text);
  const double final_cjk = cjk_ratio(candidate_text);
  if (std::abs(output_cjk - final_cjk) > kScriptMismatch) {
    log::info(kPostEditTarget,
              fmt::format("📝 [PostEdit] Language mismatch detected (output_cjk={:.2f}, "
                          "final_cjk={:.2f}), likely focus change",
                          output_cjk, final_cjk));
    return true;
  }
  const std::size_t overlap = output.size() <= kLcsTextLimit && candidate.size() <= kLcsTextLimit
                                  ? lcs_length(output, candidate)
                                  : word_overlap(output_text, candidate_text);
  const double ratio =
      static_cast<double>(overlap) / static_cast<double>(std::max(output.size(), candidate.size()));
  if (ratio >= kMinOverlapRatio) return false;
  log::info(kPostEditTarget,
            fmt::format("📝 [PostEdit] Texts are unrelated (overlap_ratio={:.3f} < {}, "
                        "output_len={}, final_len={}), likely focus change",
                        ratio, kMinOverlapRatio, output.size(), candidate.size()));
  return true;
}

PostEditOutcome ignore(IgnoreReason reason) { return PostEditIgnore{reason}; }

}  // namespace

std::string_view ignore_reason_name(IgnoreReason reason) {
  switch (reason) {
    case IgnoreReason::kTimeout: return "Timeout";
    case IgnoreReason::kManualClear: return "ManualClear";
    case IgnoreReason::kNoEdits: return "NoEdits";
    case IgnoreReason::kPureAppend: return "PureAppend";
    case IgnoreReason::kNoContent: return "NoContent";
    case IgnoreReason::kUnrelatedContent: return "UnrelatedContent";
  }
  return "Unknown";
}

std::optional<PostEditOutcome> observe_post_edit_text(PostEditTextState& state,
                                                      std::string_view reading,
                                                      SteadyTime now) {
  const PostEditConfig& config = state.tracker_config;
  const auto elapsed = std::max(now - state.started_at, SteadyTime::duration::zero());
  if (elapsed > config.max_tracking_duration) return ignore(IgnoreReason::kTimeout);

  const std::size_t chars = unicode::scalar_count(reading);
  if (chars < state.previous_chars) state.shrink_times.push_back(now);
  state.previous_chars = chars;
  while (!state.shrink_times.empty() && now - state.shrink_times.front() > config.clear_window) {
    state.shrink_times.pop_front();
  }
  const std::size_t recent_shrinks = state.shrink_times.size();

  if (!unicode::is_blank(reading)) {
    state.last_non_blank = std::string(reading);
    if (!state.longest || unicode::scalar_count(*state.longest) < chars) {
      state.longest = std::string(reading);
    }
    return std::nullopt;
  }

  const std::string candidate = state.last_non_blank.value_or(state.longest.value_or(""));
  if (unicode::is_blank(candidate)) return ignore(IgnoreReason::kNoContent);
  const bool cleared_by_hand = recent_shrinks >= config.clear_min_shrinks;
  if (candidate == state.output_text) {
    return ignore(cleared_by_hand ? IgnoreReason::kManualClear : IgnoreReason::kNoEdits);
  }
  const std::u32string output = unicode::to_utf32(state.output_text);
  const std::u32string final_chars = unicode::to_utf32(candidate);
  if (cleared_by_hand && uses_only_characters_of(final_chars, output)) {
    return ignore(IgnoreReason::kManualClear);
  }
  if (!state.output_text.empty() && candidate.size() > state.output_text.size() &&
      candidate.starts_with(state.output_text)) {
    return ignore(IgnoreReason::kPureAppend);
  }
  if (output.size() >= kShortTextChars && final_chars.size() >= kShortTextChars &&
      looks_unrelated(output, final_chars, state.output_text, candidate)) {
    return ignore(IgnoreReason::kUnrelatedContent);
  }
  return PostEditLearn{candidate};
}

double cjk_ratio(std::string_view text) {
  std::size_t counted = 0;
  std::size_t cjk = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    if (unicode::is_white_space(c)) continue;
    ++counted;
    if (is_cjk_character(c)) ++cjk;
  }
  return counted == 0 ? 0.0 : static_cast<double>(cjk) / static_cast<double>(counted);
}

std::size_t lcs_length(std::u32string_view a, std::u32string_view b) {
  // Two rows of the table are enough for its last cell.
  std::vector<std::size_t> previous(b.size() + 1, 0);
  std::vector<std::size_t> current(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::size_t word_overlap(std::string_view a, std::string_view b) {
  const std::set<std::string> left = distinct_words(a);
  std::size_t common = 0;
  std::size_t chars = 0;
  for (const auto& word : distinct_words(b)) {
    if (!left.contains(word)) continue;
    ++common;
    chars += unicode::scalar_count(word);
  }
  return common == 0 ? 0 : common * (chars / common);
}

}  // namespace murmurpad::polish
