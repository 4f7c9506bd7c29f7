// Collects the answers of dispatched requests, from whichever thread they arrive on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_request.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::commands::testing {

struct ReceivedAnswer {
  std::string command;
  CommandAnswer answer;
  std::thread::id thread;
  bool on_worker = false;
};

class AnswerCollector {
 public:
  // A request whose answer lands here, tagged with its command name.
  CommandRequest request(std::string name, CommandPayload args = nlohmann::json::object(),
                         std::string window = "main") {
    CommandReply reply([this, tag = name](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back({tag, std::move(answer), std::this_thread::get_id(),
                          runtime::Runtime::on_worker_thread()});
      arrived_.notify_all();
    });
    return CommandRequest{.name = std::move(name),
                          .args = std::move(args),
                          .window = std::move(window),
                          .reply = std::move(reply)};
  }

  // The answers once `count` have arrived; fewer when they do not come within the bound, which
  // only a lost answer exceeds.
  std::vector<ReceivedAnswer> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.size() >= count; });
    return answers_;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ReceivedAnswer> answers_;
};

}  // namespace murmurpad::commands::testing
