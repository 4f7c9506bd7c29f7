// The boolean settings in the settings directory, as the configuration commands read and write
// them.
#pragma once

#include "core/boolean_settings.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

// Failures: the settings directory's texts and those of core::write_boolean_setting.
Result<> write_boolean_setting_for_app(core::BooleanSetting setting, bool value);
// A missing file gives the default. Failures: the directory's texts, "Failed to read <display>
// setting: <cause>".
Result<bool> read_app_boolean_setting(core::BooleanSetting setting);

}  // namespace murmurpad::config
