// The special-trigger commands: the fixed source and behaviour lists, the accessibility check,
// reading and saving trigger_settings.json, switching one trigger on or off, and the Enter grab.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "input/trigger_model.hpp"

namespace murmurpad::input {

// Registers the bodies over `state` (called by register_shortcut_commands).
void register_trigger_commands(core::AppState state);

// The two descriptor lists the settings page offers, in their fixed order.
nlohmann::ordered_json trigger_source_descriptors();
nlohmann::ordered_json trigger_behavior_descriptors();

// The settings in force: the manager's when one is installed, else those the shortcut list and
// trigger_settings.json give together.
TriggerSettings current_trigger_settings(const core::AppState& state);

}  // namespace murmurpad::input
