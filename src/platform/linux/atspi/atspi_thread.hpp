// The one thread of the process that talks to the accessibility bus. libatspi keeps its
// connection, its caches and its signal handlers in one main context; that context belongs to
// this thread, which runs it all the time, so the library's replies and events are always
// dispatched and no GTK main loop (which another caller may be blocking) is involved.
//
// Callers hand a function over and wait for its answer at most one second; a call that takes
// longer answers kAccessibilityTimeout, and its answer is dropped when it comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::platform::atspi {

inline constexpr std::string_view kAccessibilityTimeout =
    "Timed out waiting for the accessibility bus";
inline constexpr std::string_view kBusUnreachable = "The accessibility bus is unreachable";
inline constexpr std::chrono::milliseconds kCallBound{1000};

// Queues `fn` on the accessibility thread, started (and libatspi initialised there) on first
// use. Fails with kBusUnreachable when the initialisation failed; `fn` then never runs.
Result<> post_to_accessibility_thread(std::function<void()> fn);

// Runs `fn` on the accessibility thread and waits for its answer, at most kCallBound.
template <class T>
Result<T> on_accessibility_thread(std::function<Result<T>()> fn) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> answer;
  };
  auto shared = std::make_shared<Shared>();
  auto posted = post_to_accessibility_thread([fn = std::move(fn), shared] {
    Result<T> answer = fn();
    std::lock_guard lock(shared->mutex);
    shared->answer.emplace(std::move(answer));
    shared->done.notify_all();
  });
  if (!posted) return fail(posted.error());
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, kCallBound, [&] { return shared->answer.has_value(); })) {
    return fail(std::string(kAccessibilityTimeout));
  }
  return std::move(*shared->answer);
}

}  // namespace murmurpad::platform::atspi
