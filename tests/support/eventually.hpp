// Waits, in real time, for a condition that other threads or processes bring about. The limit
// only bounds a failing test; a passing one returns as soon as the condition holds. A condition
// that reads files or runs a process wants a coarser poll than the default.
#pragma once

#include <chrono>
#include <thread>

namespace murmurpad::testing {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace murmurpad::testing
