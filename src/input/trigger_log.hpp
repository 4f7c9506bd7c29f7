// Log targets and the value forms of the trigger manager's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "input/trigger_model.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::input {

inline constexpr std::string_view kManagerTarget =
    "murmurpad_speech_input::special_triggers::trigger_manager";
inline constexpr std::string_view kCapsLockStateTarget =
    "murmurpad_speech_input::special_triggers::caps_lock_state";

inline std::string bool_text(bool value) {
  return value ? "true" : "false";
}

// "None", or "Some(Hold)".
std::string optional_behavior_text(std::optional<TriggerBehavior> behavior);

// "[MouseMiddle, MouseX2]".
std::string bracketed_log_names(const std::set<TriggerSource>& sources);

// The shortest plain decimal that reads back as the same float: 0.8, 0.005, 1.
std::string float_text(float value);

using runtime::elapsed_ms;

}  // namespace murmurpad::input
