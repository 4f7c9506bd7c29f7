// Launch at login: the desktop's autostart entry stands in for the system's login items.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::autostart {

// There is no settings page for autostart entries to open; fails with
// "无法打开系统设置: Platform not supported: System settings".
Result<std::string> request_auto_start_permission_settings();

// Whether our autostart entry is present and enabled; an unreadable entry counts as absent.
bool check_auto_start_permission_status();

}  // namespace murmurpad::autostart
