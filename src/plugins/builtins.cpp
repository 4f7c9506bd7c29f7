/*
 * Runs the registration of each plug-in in turn; only the app plug-in is handed the context.
 */
#include "plugins/builtins.hpp"

#include "updater/updater_plugin.hpp"

namespace murmurpad::plugins {

void register_builtin_plugins(const frontend::GeneratedContext& context) {
  register_app_plugin(context);
  register_fs_plugin();
  register_opener_plugin();
  register_path_plugin();
  register_permissions_plugin();
  updater::register_updater_plugin();
}

}  // namespace murmurpad::plugins
