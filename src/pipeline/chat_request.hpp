// One chat-completions request of AI polishing or AI editing, as the pipeline hands it to the
// chat client, and the client's reply.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "output/selection_context.hpp"
#include "polish/polishing_context.hpp"
#include "polish/schema_protocol.hpp"

namespace murmurpad::pipeline {

// One part of a user message made of several: a text, or an image by its data URL.
struct ChatContentPart {
  std::string text;
  std::optional<std::string> image_url;
};

struct ChatRequest {
  ChatRequest() = default;
  std::string api_key;
  std::string endpoint;
  std::string model;
  std::string system_prompt;
  // Earlier texts of the same kind, oldest first.
  std::vector<std::string> context_turns;
  std::string user_text;
  // When not empty, the user message is these parts instead of `user_text`.
  std::vector<ChatContentPart> user_parts;
  std::optional<std::string> vocabulary;
  std::optional<output::SelectionContext> selection;
  // The front application and its window when the dictation was polished.
  std::optional<polish::PolishingWindowContext> window_context;
  std::optional<std::string> reasoning_effort;
  float temperature = 1.0F;
  std::optional<polish::SchemaProtocol> schema;
  bool streaming = false;
  // Asks for the reply schema that names an output mode.
  bool instruction = false;
  std::optional<core::SessionId> session_id;
  // Called with each non-empty reasoning piece of a streamed reply.
  std::function<void(std::string_view)> on_reasoning;
};

struct ChatTimings {
  std::optional<std::uint64_t> thinking_ms;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<std::uint64_t> streaming_ms;
};

struct ChatReply {
  std::string text;
  // The parsed reply when structured output was used.
  std::optional<nlohmann::json> parsed;
  ChatTimings timings;
};

}  // namespace murmurpad::pipeline
