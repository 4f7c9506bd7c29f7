// A polish that the acceptance check rejected waits here, one per session, until the user picks
// the polished text or the transcript in the bubble, or rejects it implicitly (Escape, cancel, a
// new recording). Each decision is output at most once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "pipeline/ai_editing.hpp"
#include "pipeline/final_output.hpp"

namespace murmurpad::pipeline {

struct PendingPolishDecision {
  PendingPolishDecision() = default;
  AiEditingResult editing;
  TextOutputJob job;
  std::string final_text;
  std::string final_text_converted;
  std::string rejected_text;
  std::string rejected_text_converted;
  runtime::Clock::SteadyTime started{};
  core::SessionId session_id;
  std::uint8_t shortcut_mode = kNoShortcutMode;
};

// Replaces the session's earlier decision.
asio::awaitable<void> store_pending_polish_decision(PendingPolishDecision decision);
asio::awaitable<std::size_t> pending_polish_decision_count();

// Takes the decision of the given session, else the bubble's session's, else the latest one,
// and outputs the transcript (reject) or the post-processed polished text (accept). False when
// none was pending.
asio::awaitable<Result<bool>> postprocess_and_output_text(
    std::optional<core::SessionId> session_id, bool reject,
    ResultProcessorState& state = result_processor_state());

}  // namespace murmurpad::pipeline
