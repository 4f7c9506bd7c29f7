// Where a dictation's text is meant to go: the application that had the focus when its recording
// ended. The output types the text only while that application still has the focus; once the
// user moved on to another one, the text waits as the pending output instead of landing there.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace murmurpad::pipeline {

// The active window as the window manager names it, and its process.
struct FocusedApplication {
  std::optional<unsigned long> window;
  std::optional<int> pid;

  // The same application: the same process where both name one, else the same window.
  bool same_application(const FocusedApplication& other) const;
  // "window 0x1a00003 of process 4242", "no window".
  std::string describe() const;
};

// Reads the focused application and keeps it for the session; nothing is kept when it cannot be
// read (no X server). Blocks for the window manager's answer.
void remember_dictation_target(const core::SessionId& session_id);

// Takes the session's kept application away and compares it with the one focused now: why the
// text must not be typed ("the focus moved from … to …"), or none when it is still there, when
// nothing was kept or the focus cannot be read. Blocks for the window manager's answer.
std::optional<std::string> dictation_target_moved(const core::SessionId& session_id);

}  // namespace murmurpad::pipeline
