// The log targets of start-up, run events, window activation and the screen monitor.
#pragma once

#include <string_view>

namespace murmurpad::host {

inline constexpr std::string_view kAppShellTarget = "murmurpad_speech_shell::app_shell";
inline constexpr std::string_view kWindowUtilsTarget =
    "murmurpad_speech_shell::modules::window_utils";
inline constexpr std::string_view kScreenMonitorTarget =
    "murmurpad_speech_shell::modules::screen_monitor";
// The settings files read during start-up log under the speech features' configuration target.
inline constexpr std::string_view kConfigTarget = "murmurpad_speech::modules::config";

}  // namespace murmurpad::host
