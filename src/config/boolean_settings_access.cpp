#include "config/boolean_settings_access.hpp"

#include "core/config_dir.hpp"
#include "core/host_dirs.hpp"

namespace murmurpad::config {

// Through the application's own directories, which fall back to a private temporary folder when
// the home directory is unknown, as the load of all settings does: a setting saved then is read
// back in the same run instead of being refused.
Result<> write_boolean_setting_for_app(core::BooleanSetting setting, bool value) {
  Result<std::filesystem::path> dir = core::resolve_config_dir(*core::app_host_dirs());
  if (!dir) return fail(dir.error());
  return core::write_boolean_setting(*dir, setting, value);
}

Result<bool> read_app_boolean_setting(core::BooleanSetting setting) {
  Result<std::filesystem::path> dir = core::resolve_config_dir(*core::app_host_dirs());
  if (!dir) return fail(dir.error());
  return core::read_boolean_setting(*dir, setting);
}

}  // namespace murmurpad::config
