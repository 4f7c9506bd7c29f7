/*
 * Two permission helpers for starting at login: one has the platform layer open the root settings
 * pane and returns a hint for the user, the other reads the autostart entry's state.
 */
#include "autostart/login_item.hpp"

#include "autostart/launch_at_login.hpp"
#include "log/log.hpp"
#include "platform/platform_factories.hpp"

namespace murmurpad::autostart {
namespace {

constexpr std::string_view kPermissionsTarget = "murmurpad_speech::modules::permissions";

}  // namespace

Result<std::string> request_auto_start_permission_settings(const log::SpanRef& span) {
  log::info(kPermissionsTarget, "🛠️ 尝试打开系统设置...", {}, span);
  Result<> opened = platform::platform_factories().permissions()->open_system_settings(
      platform::SettingsPane::Root);
  if (!opened) return fail("无法打开系统设置: " + opened.error());
  log::info(kPermissionsTarget, "✅ 已打开系统设置，请手动导航到 用户与群组 > 登录项", {}, span);
  return "已打开开机自启设置，请手动添加Murmurpad";
}

bool check_auto_start_permission_status(const log::SpanRef& span) {
  Result<bool> enabled = launch_at_login_enabled();
  if (!enabled) {
    // The error goes no further than this log line: the caller gets false, just as for an entry
    // that is switched off.
    log::info(kPermissionsTarget, "❌ Failed to check auto-start status: " + enabled.error(), {},
              span);
    return false;
  }
  return *enabled;
}

}  // namespace murmurpad::autostart
