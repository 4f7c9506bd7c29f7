// The pieces of a polishing conversation that depend only on their inputs: the messages that
// tell the model which window and selection the dictation belongs to, the structured-output
// request, and the cleaning of what the model answers. None of them fails or logs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/chat_completion_request.hpp"
#include "polish/schema_protocol.hpp"

namespace murmurpad::polish {

// The front application at the moment of the dictation.
struct PolishingWindowContext {
  std::string app_name;
  std::string window_title;
  std::optional<std::string> input_title;
};

// What the user had selected when the recording started: its text and/or a PNG picture of it.
struct PolishingSelection {
  std::optional<std::string> text;
  std::optional<std::string> image_png;
};

// "Current context:\n" and the lines "Application: …", "Window: …" (unless it repeats the
// application name), "Input field: …"; none when every value is blank.
std::optional<net::ChatMessage> build_window_context_message(
    const PolishingWindowContext& context);

// The selected text under its head, and with a picture the picture as a data URL part; none when
// there is neither text nor picture.
std::optional<net::ChatMessage> build_selection_context_message(
    const PolishingSelection& selection);

// The `response_format` of the protocol: none for kNone, {"type":"json_object"}, or the
// "polishing_result" JSON schema (offering `output_mode` when asked).
std::optional<nlohmann::ordered_json> build_polishing_response_format(ResponseProtocol protocol,
                                                                      bool include_output_mode);

// A string as it is; an array as the concatenation of its elements' texts; anything else empty.
std::string extract_reply_text(const nlohmann::json& value);

// Without a leading think block. A block that opens at the start and never closes leaves
// nothing: the model has not answered yet.
std::string strip_think_block(std::string_view text);

// The body of the first fenced block up to the last fence, trimmed; none when there is no such
// block or it is empty.
std::optional<std::string> extract_fenced_block(std::string_view text);

}  // namespace murmurpad::polish
