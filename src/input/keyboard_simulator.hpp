// The keyboard simulator: synthetic key clicks posted to the application in front (XTest on
// X11). The trigger host sends Return and the Shift reset key through it.
#pragma once

#include <functional>
#include <memory>

#include "runtime/result.hpp"

namespace murmurpad::input {

enum class SimulatedKey { Return, Shift };

class KeyboardSimulator {
 public:
  virtual ~KeyboardSimulator() = default;
  // Presses and releases the key.
  virtual Result<> click(SimulatedKey key) = 0;
};

using KeyboardSimulatorFactory = std::function<Result<std::unique_ptr<KeyboardSimulator>>()>;

bool install_keyboard_simulator_factory(KeyboardSimulatorFactory factory);
// A new simulator with default settings; fails with the platform's reason, or "Platform not
// supported" when no factory was installed.
Result<std::unique_ptr<KeyboardSimulator>> create_keyboard_simulator();

}  // namespace murmurpad::input
