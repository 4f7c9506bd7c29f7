// AI polishing of a final transcript: a chat model rewrites the text under the user's style and
// the acceptance check decides whether the rewrite may replace it. A rejected rewrite travels on
// with its similarity score, so the user can still choose it in the bubble.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "pipeline/ai_editing.hpp"
#include "pipeline/chat_request.hpp"

namespace murmurpad::pipeline {

struct PolishRequest {
  PolishRequest() = default;
  std::string text;
  // Shown in the bubble while the request runs.
  std::optional<std::string> shown_text;
  // The style in effect, loaded by the caller; none polishes with the global settings.
  std::optional<ResultStyle> style;
  std::optional<output::SelectionContext> selection;
  // The front application and its window, passed on to the model unchanged.
  std::optional<polish::PolishingWindowContext> window_context;
  std::optional<core::SessionId> session_id;
};

struct PolishOutcome {
  PolishOutcomeKind kind = PolishOutcomeKind::Unchanged;
  // The polished text (accepted or rejected).
  std::string text;
  // Why it failed.
  std::string error;
  std::optional<float> similarity_score;
  std::optional<float> similarity_threshold;
  ChatTimings timings;
  std::optional<std::string> provider;
  std::optional<std::string> model;
};

asio::awaitable<PolishOutcome> polish_final_text(PolishRequest request,
                                                 ResultProcessorState& state);

// The regular road's recent final texts (at most 20, no repeat of the last one), the context
// of polishing requests without a style.
asio::awaitable<void> remember_output_text(std::string text, ResultProcessorState& state);

}  // namespace murmurpad::pipeline
