// Bringing the main window forward on its permissions tab when start-up finds a permission the
// dictation needs missing, with the current permission state for the page.
#pragma once

#include "platform/platform_permissions.hpp"
#include "runtime/result.hpp"

namespace murmurpad::output {

// Sends "permission-status-update", shows and focuses the main window, keeps it above the
// other windows for one second and sends "switch-to-permissions-tab". Errors: "无法获取主窗口"
// (no main window), "显示窗口失败: <cause>", "发送切换tab事件失败: <cause>".
Result<> show_permissions_tab(platform::PermissionStatus microphone, bool accessibility_trusted);

}  // namespace murmurpad::output
