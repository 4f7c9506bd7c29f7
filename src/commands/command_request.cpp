/*
 * Moves a one-shot reply between owners, spends it on the first answer, and turns a request
 * message into its payload. Moving and sending both take the reply's mutex, so they cannot handle
 * one callback at the same time. A later send finds the callback gone and reports false.
 */
#include "commands/command_request.hpp"

#include <utility>

namespace murmurpad::commands {

CommandReply::CommandReply(CommandReply&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  callback_ = std::move(other.callback_);
}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    // scoped_lock takes both mutexes without deadlock, even when two threads assign the same pair
    // in opposite directions.
    std::scoped_lock lock(mutex_, other.mutex_);
    callback_ = std::move(other.callback_);
  }
  return *this;
}

std::expected<CommandPayload, BytesPayloadError> request_payload(nlohmann::json& message) {
  if (!message.contains("bytes")) {
    if (!message.contains("args")) return nlohmann::json::object();
    return std::move(message["args"]);
  }
  const nlohmann::json& list = message["bytes"];
  if (!list.is_array()) return std::unexpected(BytesPayloadError::not_a_list);
  BytesPayload bytes;
  bytes.bytes.reserve(list.size());
  for (const nlohmann::json& byte : list) {
    // Negative, fractional and too large numbers all fail here: -1, 1.5 and 256 are rejected, 255
    // is accepted.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF) {
      return std::unexpected(BytesPayloadError::not_byte_values);
    }
    bytes.bytes.push_back(byte.get<std::uint8_t>());
  }
  return bytes;
}

bool CommandReply::send(CommandAnswer answer) {
  ReplyCallback callback;
  {
    std::lock_guard lock(mutex_);
    // Emptying callback_ under the lock lets just one of several racing senders win. The call
    // follows after unlocking, so a slow callback does not hold the mutex.
    callback = std::exchange(callback_, nullptr);
  }
  if (!callback) return false;
  callback(std::move(answer));
  return true;
}

}  // namespace murmurpad::commands
