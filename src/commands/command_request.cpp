#include "commands/command_request.hpp"

#include <utility>

namespace murmurpad::commands {

CommandReply::CommandReply(CommandReply&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  callback_ = std::move(other.callback_);
}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    std::scoped_lock lock(mutex_, other.mutex_);
    callback_ = std::move(other.callback_);
  }
  return *this;
}

bool CommandReply::send(CommandAnswer answer) {
  ReplyCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = std::exchange(callback_, nullptr);
  }
  if (!callback) return false;
  callback(std::move(answer));
  return true;
}

}  // namespace murmurpad::commands
