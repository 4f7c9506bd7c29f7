/*
 * Gives log lines a reset key's name, with Shift as the fallback.
 */
#include "input/trigger_host.hpp"

namespace murmurpad::input {

std::string_view log_name(ResetKey key) {
  return key == ResetKey::CapsLock ? "CapsLock" : "Shift";
}

}  // namespace murmurpad::input
