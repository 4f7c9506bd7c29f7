// Gives the keyboard focus back to the application the user dictated into when one of our own
// windows (the settings window, say) has become the active one, so the text is not typed into
// the program itself.
#pragma once

namespace murmurpad::pipeline {

// True when another window was activated. Off whenever CI is set.
bool restore_focus_to_previous_app();

}  // namespace murmurpad::pipeline
