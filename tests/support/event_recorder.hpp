// Collects the events a component emits, from any thread, so that a test can read them back or
// wait for them. Adapters for each event interface forward to record().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  std::chrono::steady_clock::time_point at;
};

class EventRecorder {
 public:
  void record(std::string_view name, const nlohmann::ordered_json& payload);

  // Every event so far, oldest first; take() also forgets them.
  std::vector<RecordedEvent> all() const;
  std::vector<RecordedEvent> take();
  std::vector<RecordedEvent> named(std::string_view name) const;

  // Waits until `count` events of the name have been recorded; false when `limit` passed first.
  bool wait_for(std::string_view name, std::chrono::milliseconds limit, std::size_t count = 1);

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedEvent> events_;
};

}  // namespace murmurpad::testing
