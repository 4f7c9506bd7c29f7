// The bubble's commands on a text that the focused application did not take (the pending
// output: read, copy, dismiss, type again), a plain copy to the clipboard, and the choice after a
// rejected polish.
#pragma once

namespace murmurpad::tray {

// Start-up records that the application's windows and clipboard exist; before that (and in the
// headless back end) the clipboard commands fail with "No app handle available".
void record_app_handle();

void register_pending_output_commands();

}  // namespace murmurpad::tray
