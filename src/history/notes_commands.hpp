// The front-end commands of the notes page: saving, migrating, listing, deleting and editing
// voice notes.
#pragma once

namespace murmurpad::history {

void register_notes_commands();

}  // namespace murmurpad::history
