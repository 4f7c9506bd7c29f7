/*
 * Keeps the events in one vector under one mutex: emitting threads append and signal, and readers
 * get copies, so no reference into the vector outlives the lock.
 */
#include "support/event_recorder.hpp"

#include <algorithm>
#include <utility>

namespace murmurpad::testing {

void EventRecorder::record(std::string_view name, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    // The time is taken under the lock, so `at` does not run backwards along the vector.
    events_.push_back({std::string(name), payload, std::chrono::steady_clock::now()});
  }
  arrived_.notify_all();
}

std::vector<RecordedEvent> EventRecorder::all() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> EventRecorder::take() {
  std::lock_guard lock(mutex_);
  // Handing over and emptying under one lock means an event arriving meanwhile stays for the next
  // call.
  return std::exchange(events_, {});
}

std::vector<RecordedEvent> EventRecorder::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const RecordedEvent& event : events_) {
    if (event.name == name) out.push_back(event);
  }
  return out;
}

bool EventRecorder::wait_for(std::string_view name, std::chrono::milliseconds limit,
                             std::size_t count) {
  std::unique_lock lock(mutex_);
  // Events recorded before the call count too, unless take() has removed them.
  return arrived_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count(events_, name, &RecordedEvent::name)) >=
           count;
  });
}

}  // namespace murmurpad::testing
