// The front-end commands that transcribe a media file the user chose, as plain text or as timed
// segments, each as a task the user can cancel by its id; and the cancel command itself.
#pragma once

namespace murmurpad::history {

void register_file_transcription_commands();

}  // namespace murmurpad::history
