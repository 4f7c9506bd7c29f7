// The global-shortcut plug-in of a desktop whose portal offers GlobalShortcuts (KDE Plasma 5.27+,
// GNOME 48+, Hyprland): one portal session that binds the registered shortcuts with their keys as
// preferred triggers; the portal's Activated and Deactivated become their presses and releases.
// The desktop decides the keys in the end (the user may change them in its settings): what it
// assigned is kept here for the settings to show.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/shortcut_registration_plugin.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::portal {

inline constexpr const char* kGlobalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// A shortcut as the desktop has it: our shortcut's text (its id with the portal) and the
// desktop's own words for the keys it assigned ("Ctrl+Alt+Space"), empty when none.
struct AssignedShortcut {
  std::string shortcut;
  std::string trigger;
  bool operator==(const AssignedShortcut&) const = default;
};

// The preferred trigger of the portal's shortcut form for a shortcut text ("Control+Option+Space"
// is "CTRL+ALT+space"); fails as the shortcut's parser does.
Result<std::string> portal_trigger_text(std::string_view shortcut);

// Whether the session's portal offers GlobalShortcuts: nothing, or why not.
Result<> global_shortcuts_offered();

std::shared_ptr<input::GlobalShortcutPlugin> create_portal_shortcut_plugin();

// What the desktop assigned to the shortcuts bound so far, and a listener called (on the portal's
// thread) whenever that changes: after each binding and when the user changes the keys.
std::vector<AssignedShortcut> assigned_shortcuts();
void set_assigned_shortcuts_listener(std::function<void(std::vector<AssignedShortcut>)> listener);

}  // namespace murmurpad::platform::portal
