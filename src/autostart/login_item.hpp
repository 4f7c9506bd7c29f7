// Launch at login: the desktop's autostart entry stands in for the system's login items.
#pragma once

#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::autostart {

// There is no settings page for autostart entries to open; fails with
// "无法打开系统设置: Platform not supported: System settings".
Result<std::string> request_auto_start_permission_settings(const log::SpanRef& span);

// Whether our autostart entry is present and enabled; an unreadable entry counts as absent. The
// lines of both carry `span`.
bool check_auto_start_permission_status(const log::SpanRef& span);

}  // namespace murmurpad::autostart
