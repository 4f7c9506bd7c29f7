// The updater plug-in. Signed update packages are not offered on this platform yet, so every
// operation answers "Platform not supported"; the pages then fall back to their release-manifest
// check and a download link.
#pragma once

namespace murmurpad::updater {

// "plugin:updater|check", "|download", "|download_and_install" and "|install".
void register_updater_plugin();

}  // namespace murmurpad::updater
