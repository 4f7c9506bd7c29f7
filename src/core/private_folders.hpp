// The start-up care of the application's own folders: the settings (data) folder, the state
// folder that holds the logs, the cache folder, and the settings folder a test run points
// MURMUR_PAD_TEST_CONFIG_DIR at. Autostart entries live elsewhere and are not touched.
#pragma once

namespace murmurpad::core {

// Closes folders that an older version created open to other users and removes the temporary
// files of interrupted atomic writes (os::tidy_private_tree), logging what it changed and what
// it could not change. Nothing here stops the start-up.
void tidy_private_folders();

}  // namespace murmurpad::core
