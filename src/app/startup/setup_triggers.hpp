// Start-up's trigger manager: the X11 input hooks, the global shortcut plug-in's handler, and the
// trigger system over the recording sessions.
#pragma once

namespace murmurpad::app {

// The X11 hooks first, so the manager's platform and the shortcut plug-in find them; on a desktop
// without X11 the hub has logged why, and the hooks answer "Platform not supported".
void start_trigger_manager();

}  // namespace murmurpad::app
