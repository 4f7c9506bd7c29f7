/*
 * Sends keys between the release and the restore of held modifiers.
 */
#include "input/keyboard_simulator.hpp"

namespace murmurpad::input {

Result<> without_held_modifiers(KeyboardSimulator& keys, const std::function<Result<>()>& send) {
  Result<> sent = keys.release_held_modifiers();
  if (sent) sent = send();
  // Runs after a failure too, since modifiers may already be released.
  keys.restore_held_modifiers();
  return sent;
}

}  // namespace murmurpad::input
