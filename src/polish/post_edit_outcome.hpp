// Deciding, from successive readings of the field a dictation went into, whether the user
// corrected it: when the field becomes blank (sent or deleted) the last text it held is compared
// with what was delivered. Unchanged texts, hand deletions, pure continuations, empty fields and
// texts that look like another field's are kept away from vocabulary learning.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/clock.hpp"

namespace murmurpad::polish {

using SteadyTime = runtime::Clock::SteadyTime;

struct PostEditConfig {
  // Shrinking readings within clear_window that make an emptied field a manual clear.
  std::size_t clear_min_shrinks = 2;
  std::chrono::nanoseconds max_tracking_duration = std::chrono::seconds(120);
  std::chrono::nanoseconds clear_window = std::chrono::milliseconds(800);
};

enum class IgnoreReason { kTimeout, kManualClear, kNoEdits, kPureAppend, kNoContent, kUnrelatedContent };

// "Timeout", "ManualClear", "NoEdits", "PureAppend", "NoContent", "UnrelatedContent".
std::string_view ignore_reason_name(IgnoreReason reason);

struct PostEditLearn {
  std::string final_text;
};
struct PostEditIgnore {
  IgnoreReason reason;
};
using PostEditOutcome = std::variant<PostEditLearn, PostEditIgnore>;

// What one tracker remembers of the field's readings.
struct PostEditTextState {
  PostEditTextState(std::string output, SteadyTime start, PostEditConfig config = {})
      : output_text(std::move(output)), started_at(start), tracker_config(config) {}

  std::string output_text;
  SteadyTime started_at;
  PostEditConfig tracker_config;
  std::deque<SteadyTime> shrink_times{};
  std::optional<std::string> last_non_blank{};
  std::optional<std::string> longest{};
  std::size_t previous_chars = 0;
};

// Takes one reading taken at `now`; an outcome ends the tracking, none means go on.
std::optional<PostEditOutcome> observe_post_edit_text(PostEditTextState& state,
                                                      std::string_view reading,
                                                      SteadyTime now);

// The share of non-white-space characters that are kana, CJK ideographs or Hangul syllables.
double cjk_ratio(std::string_view text);
// Length of the longest common subsequence of two character sequences.
std::size_t lcs_length(std::u32string_view a, std::u32string_view b);
// The characters of the distinct white-space-separated words both texts hold, rounded down to a
// multiple of their number.
std::size_t word_overlap(std::string_view a, std::string_view b);

}  // namespace murmurpad::polish
