// The last stage of the result pipeline: delivers one final text (typed or pasted into the
// focused application, shown in the bubble as an answer, or held back as the pending output
// when the focus cannot take it) and runs everything that follows a delivery. It never fails
// as a whole: a failing step is logged or ignored and the next one still runs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/ai_editing.hpp"
#include "pipeline/text_output_job.hpp"

namespace murmurpad::pipeline {

// 0 Hold, 1 Toggle, 2 SingleOrLong, 3 DoubleTap, 4 none.
inline constexpr std::uint8_t kNoShortcutMode = 4;

struct FinalOutput {
  FinalOutput() = default;
  AiEditingResult editing;
  TextOutputJob job;
  std::string final_text;
  std::optional<std::string> rejected_polished_text;
  runtime::Clock::SteadyTime started{};
  std::uint8_t shortcut_mode = kNoShortcutMode;
};

// What the delivery came to, for callers and tests.
struct FinalOutputReport {
  bool typed = false;
  std::uint64_t typing_ms = 0;
};

asio::awaitable<FinalOutputReport> output_final_text(FinalOutput output,
                                                     ResultProcessorState& state);

}  // namespace murmurpad::pipeline
