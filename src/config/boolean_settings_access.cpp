#include "config/boolean_settings_access.hpp"

#include "core/config_dir.hpp"

namespace murmurpad::config {

Result<> write_boolean_setting_for_app(core::BooleanSetting setting, bool value) {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  return core::write_boolean_setting(*dir, setting, value);
}

Result<bool> read_app_boolean_setting(core::BooleanSetting setting) {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  return core::read_boolean_setting(*dir, setting);
}

}  // namespace murmurpad::config
