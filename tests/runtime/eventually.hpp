// Waits, in real time, for a condition that other threads bring about. The limit only bounds a
// failing test; a passing one returns as soon as the condition holds.
#pragma once

#include <chrono>
#include <thread>

namespace murmurpad::runtime::testing {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace murmurpad::runtime::testing
