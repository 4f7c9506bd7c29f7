// Where libatspi runs: on the main thread. The library is not thread-safe and attaches its
// connections (the accessibility bus, and the direct connection it opens to each application)
// to the default main context, which GTK's main loop dispatches; so every call into it is made
// from that loop's thread too. Callers on other threads hand their function over and wait at
// most one second; a call still pending then answers kAccessibilityTimeout and its answer is
// dropped when it comes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/main_thread.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::atspi {

inline constexpr std::string_view kAccessibilityTimeout =
    "Timed out waiting for the accessibility bus";
inline constexpr std::string_view kBusUnreachable = "The accessibility bus is unreachable";
inline constexpr std::chrono::milliseconds kCallBound{1000};

// On the main thread: initialises libatspi on first use; false when the bus cannot be reached.
bool accessibility_ready();

// Runs `fn` on the main thread (at once when called there) and answers its result.
template <class T>
Result<T> call_accessibility(std::function<Result<T>()> fn) {
  auto answer = runtime::query_on_main<Result<T>>(
      [fn = std::move(fn)]() -> Result<T> {
        if (!accessibility_ready()) return fail(std::string(kBusUnreachable));
        return fn();
      },
      kCallBound);
  if (!answer) return fail(std::string(kAccessibilityTimeout));
  return std::move(*answer);
}

}  // namespace murmurpad::platform::atspi
