/*
 * Applies the stored auto_start choice to the autostart entry. The wanted state comes first: the
 * saved value, or true when there is none or it cannot be read. The present state is then read for
 * the log alone, the entry is enabled or disabled, and the state is read back and compared.
 * Failures end up in the log, since the caller gets no result.
 */
#include "autostart/startup_sync.hpp"

#include <string>

#include "autostart/launch_at_login.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"

namespace murmurpad::autostart {
namespace {

using core::BooleanSetting;

const char* enabled_word(bool enabled) {
  return enabled ? "启用" : "禁用";
}
const char* state_word(bool enabled) {
  return enabled ? "已启用" : "未启用";
}
const char* bool_text(bool value) {
  return value ? "true" : "false";
}

bool desired_launch_at_login() {
  auto dir = core::app_data_dir_from_state();
  // The test of dir comes first because *dir may only be read when it holds a value. Without a
  // data directory saved is false, and the error in dir is reported further down.
  const bool saved = dir && core::boolean_setting_file_exists(*dir, BooleanSetting::auto_start);
  log::info(host::kAppShellTarget,
            std::string("🚀 [Autostart] 是否有已保存的用户设置: ") + bool_text(saved));
  if (saved) {
    auto value = core::read_boolean_setting(*dir, BooleanSetting::auto_start);
    if (!value) {
      log::warn(host::kAppShellTarget,
                "🚀 [Autostart] 加载自动启动设置失败，使用默认值: " + value.error());
      // A setting that exists but cannot be read counts as true for this run. Nothing is written
      // here, so the file is left as it was.
      return true;
    }
    log::info(host::kAppShellTarget,
              std::string("🚀 [Autostart] 使用已保存的自动启动设置: ") + enabled_word(*value));
    return *value;
  }
  // A missing directory is turned into a failed write, so both cases share the warning below.
  Result<> written = dir ? core::write_boolean_setting(*dir, BooleanSetting::auto_start, true)
                         : Result<>(fail(dir.error()));
  if (written) {
    log::info(host::kAppShellTarget, "🚀 [Autostart] 新用户，设置默认自动启动: 启用");
  } else {
    log::warn(host::kAppShellTarget, "🚀 [Autostart] 保存默认自动启动设置失败: " + written.error());
  }
  // The default holds for this run even when storing it failed.
  return true;
}

}  // namespace

void sync_launch_at_login() {
  log::info(host::kAppShellTarget, "🚀 [Autostart] 开始同步自动启动设置...");
  const bool desired = desired_launch_at_login();
  if (auto current = launch_at_login_enabled()) {
    log::info(host::kAppShellTarget,
              std::string("🚀 [Autostart] 当前系统自动启动状态: ") + state_word(*current));
  } else {
    log::warn(host::kAppShellTarget,
              "🚀 [Autostart] 无法读取当前系统自动启动状态: " + current.error());
  }
  log::info(host::kAppShellTarget,
            std::string("🚀 [Autostart] 正在") + enabled_word(desired) + "自动启动...");
  Result<> applied = desired ? enable_launch_at_login() : disable_launch_at_login();
  if (!applied) {
    log::error(host::kAppShellTarget, "🚀 [Autostart] ❌ 应用自动启动设置失败: " + applied.error());
    // After a failed change there is nothing to verify, so the read-back below is skipped.
    return;
  }
  log::info(host::kAppShellTarget,
            std::string("🚀 [Autostart] 自动启动设置成功: ") + (desired ? "已启用" : "已禁用"));
  auto actual = launch_at_login_enabled();
  if (!actual) {
    log::warn(host::kAppShellTarget,
              "🚀 [Autostart] ⚠️ 无法验证自动启动状态: " + actual.error());
  } else if (*actual == desired) {
    log::info(host::kAppShellTarget, "🚀 [Autostart] ✅ 验证成功：系统自动启动状态与预期一致");
  } else {
    log::warn(host::kAppShellTarget, std::string("🚀 [Autostart] ⚠️ 验证失败：期望 ") +
                                         bool_text(desired) + "，但实际状态为 " +
                                         bool_text(*actual));
  }
}

}  // namespace murmurpad::autostart
