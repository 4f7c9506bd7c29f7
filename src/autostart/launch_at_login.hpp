// Launch at login: an XDG autostart entry "<config home>/autostart/com.murmurpad.app.desktop"
// that starts this executable with "--silent". Nothing reads that argument: a start at login
// behaves like any other start.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::autostart {

// Where the entry lives; the config home's error when there is no home directory.
Result<std::filesystem::path> autostart_entry_path();

// The entry's text for the given executable.
std::string autostart_entry_text(const std::filesystem::path& executable);

// Writes (atomically) or removes the entry. Removing a missing entry succeeds.
Result<> enable_launch_at_login();
Result<> disable_launch_at_login();
// Whether the entry exists and is not switched off ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false", as desktop settings tools do).
Result<bool> launch_at_login_enabled();

// "plugin:autostart|enable", "|disable" and "|is_enabled" for the pages.
void register_autostart_plugin();

}  // namespace murmurpad::autostart
