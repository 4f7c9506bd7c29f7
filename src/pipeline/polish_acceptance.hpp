// Whether a polished text may replace the transcript: a local similarity test and, only when
// that fails and asks for a model's judgement, a semantic comparison by the same chat model.
// Every failure of the comparison rejects.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "pipeline/ai_polishing.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::pipeline {

struct AcceptanceInput {
  AcceptanceInput() = default;
  std::string transcript;
  std::string polished;
  std::optional<core::SessionId> session_id;
  float similarity_threshold = 0.25F;
  bool check_similarity = false;
  std::string api_key;
  std::string endpoint;
  std::string model;
};

// Accepted, rejected (with the score and threshold) or unchanged; the polished text is carried
// in the outcome's text.
asio::awaitable<PolishOutcome> check_polish_acceptance(AcceptanceInput input,
                                                       ResultProcessorState& state);

struct SemanticVerdict {
  bool is_same_meaning = false;
  // The reply, trimmed and lower-cased.
  std::string raw;
};

// The key goes only over https, or over plain http to this machine; any other endpoint fails.
asio::awaitable<Result<SemanticVerdict>> check_semantic_equivalence(
    std::string api_key, std::string endpoint, std::string model, std::string transcript,
    std::string polished, std::optional<std::chrono::seconds> timeout = std::nullopt);

}  // namespace murmurpad::pipeline
