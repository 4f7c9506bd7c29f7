#include "platform/linux/desktop/linux_permissions.hpp"

#include <algorithm>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"

namespace murmurpad::platform::desktop {

LinuxPermissions::LinuxPermissions() : fallback_(fallback_platform_factories().permissions()) {}

PermissionStatus LinuxPermissions::microphone_status() {
  auto sources = pulse::PulseConnection::instance().sources();
  if (!sources) return PermissionStatus::Denied;
  const bool has_microphone = std::ranges::any_of(
      *sources, [](const pulse::SourceInfo& source) { return !source.is_monitor; });
  return has_microphone ? PermissionStatus::Granted : PermissionStatus::Denied;
}

Result<> LinuxPermissions::request_microphone_permission() {
  return fallback_->request_microphone_permission();
}

PermissionStatus LinuxPermissions::accessibility_status() {
  return fallback_->accessibility_status();
}

Result<> LinuxPermissions::request_accessibility_permission() {
  return fallback_->request_accessibility_permission();
}

Result<> LinuxPermissions::open_system_settings(SettingsPane pane) {
  return fallback_->open_system_settings(pane);
}

std::unique_ptr<PlatformPermissions> create_linux_permissions() {
  return std::make_unique<LinuxPermissions>();
}

}  // namespace murmurpad::platform::desktop
