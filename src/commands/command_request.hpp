// One front-end command request as the dispatcher receives it, and the one-shot reply through
// which it is answered. The shell builds requests from the webview's messages (calling window
// "main" or "bubble", the page's callback); the headless driver builds them from its input lines.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace murmurpad::commands {

// A request's answer: the JSON text the page receives, as a resolved value or as the rejection.
// Every failure produced here is the JSON string of an error text.
struct CommandAnswer {
  bool ok = true;
  std::string json;

  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// The page's callback behind a reply.
using ReplyCallback = std::move_only_function<void(CommandAnswer)>;

// Accepts exactly one answer, from any thread. Moving a reply moves its callback along.
class CommandReply {
 public:
  CommandReply() = default;
  explicit CommandReply(ReplyCallback callback) : callback_(std::move(callback)) {}
  CommandReply(CommandReply&& other) noexcept;
  CommandReply& operator=(CommandReply&& other) noexcept;

  // Hands the answer to the callback; false (and nothing happens) when one was already sent.
  bool send(CommandAnswer answer);

 private:
  std::mutex mutex_;
  ReplyCallback callback_;
};

// A payload the shell delivered as raw bytes instead of JSON.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};

using CommandPayload = std::variant<nlohmann::json, BytesPayload>;

// What is wrong with a request's "bytes" member.
enum class BytesPayloadError { not_a_list, not_byte_values };

// The payload of a request message (the bridge's and the headless driver's): its "bytes" member, a
// list of byte values, as raw bytes; else its "args" member, an empty object when missing.
// `message` must be an object; its "args" member is moved out.
std::expected<CommandPayload, BytesPayloadError> request_payload(nlohmann::json& message);

struct CommandRequest {
  std::string name;     // compared byte for byte with the table
  CommandPayload args;  // normally a JSON object keyed by the camelCase argument names
  std::string window;   // label of the calling window: "main", "bubble", or the driver's own
  CommandReply reply;
};

}  // namespace murmurpad::commands
