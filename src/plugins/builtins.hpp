// The plug-ins the pages call, registered once at start-up before any window loads.
#pragma once

#include "frontend/generated_context.hpp"

namespace murmurpad::plugins {

// "plugin:app|name", "|version" and "|identifier": the package name, the version text and the
// application identifier of the configuration.
void register_app_plugin(const frontend::GeneratedContext& context);
void register_fs_plugin();      // fs.cpp
void register_opener_plugin();  // opener.cpp
void register_path_plugin();    // path.cpp

// Privacy permissions: permissions.cpp. (The dialog and process plug-ins, which need the
// application's windows, are in dialog.hpp and process.hpp.)
void register_permissions_plugin();

// All of the above and the updater's (updater/updater_plugin.hpp). Called once: registering an
// operation twice panics.
void register_builtin_plugins(const frontend::GeneratedContext& context);

}  // namespace murmurpad::plugins
