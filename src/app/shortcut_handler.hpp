// The handler of the global-shortcut plug-in: every press and release of a registered shortcut
// becomes a task on the runtime, and the plug-in's thread goes back to its events at once.
#pragma once

#include "input/shortcut_registration_plugin.hpp"

namespace murmurpad::app {

void spawn_shortcut_handler(const input::GlobalShortcut& shortcut, input::ShortcutState state);

}  // namespace murmurpad::app
