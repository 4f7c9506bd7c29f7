// The recording sessions as the rest of the application reaches them: the set-up that builds the
// process-wide environment and registers the subscribers, the trigger host's services, and the
// bodies of the recording commands.
#pragma once

#include <functional>
#include <memory>

#include "input/shortcut_press.hpp"
#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

// Installs the process-wide environment and registers the subscribers (mute reference counter,
// user interface, transcriber); over the global pool it also installs the pool as the capture
// stream's recording sink. False when one is installed already.
bool install_recording_environment(RecordingEnvironment env);

// The installed environment; a programming error (panic) before it is installed.
Env recording_environment();
// The installed environment, or null before it is installed.
Env find_recording_environment();

// The history's newest dictation for pasting it again, installed once; until then the
// pipeline's newest finished text stands in.
void set_last_history_text_source(std::function<Result<input::LastHistoryText>()> source);

// The trigger host's and the shortcut handler's services over the installed environment (looked up
// at each call).
std::shared_ptr<input::ShortcutServices> make_trigger_host_services();

// The recording commands: start, stop, cancel, forced reset, re-transcription, the last
// recording, the recording status and the diagnostics.
void register_recording_commands();

}  // namespace murmurpad::sessions
