// The process plug-in: the pages may restart the program (after an installed update), never end
// it. A restart is a normal quit (the run events' exit sequence runs: the mute is restored, the
// log written out) after which the program starts itself again with the same arguments, in place
// of this process. The new start comes only after the main loop has ended, when this instance has
// left the session bus, so it becomes the running instance instead of handing over to this one.
//
// For the pages: "plugin:process|restart" -> null, then the application quits and starts again.
#pragma once

namespace murmurpad::plugins {

void register_process_plugin();

// Asks for a restart: remembers it and quits the application (from any thread).
void request_restart();

// Whether a restart was asked for.
bool restart_requested();

// Called once the main loop has ended. When a restart was asked for, replaces this process by a
// new start of the same executable with `argv` (the arguments of this start); returns when none
// was asked for, or when the new start failed (logged).
void restart_if_requested(char** argv);

}  // namespace murmurpad::plugins
