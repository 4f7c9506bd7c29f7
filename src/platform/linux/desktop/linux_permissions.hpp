// PlatformPermissions on Linux. The desktop asks no permission for the microphone: it counts as
// granted when the sound server has a capture source (a monitor of an output is none), and as
// denied when it has none or cannot be reached. Accessibility counts as granted on an X server
// with XTest and XInput 2.2, and as denied under Wayland or without an X server. The other
// operations are the fallback's; there is no settings page to open ("Platform not supported").
#pragma once

#include <memory>

#include "platform/platform_permissions.hpp"

namespace murmurpad::platform::desktop {

class LinuxPermissions final : public PlatformPermissions {
 public:
  LinuxPermissions();

  PermissionStatus microphone_status() override;
  Result<> request_microphone_permission() override;
  PermissionStatus accessibility_status() override;
  Result<> request_accessibility_permission() override;
  Result<> open_system_settings(SettingsPane pane) override;

 private:
  std::unique_ptr<PlatformPermissions> fallback_;
};

std::unique_ptr<PlatformPermissions> create_linux_permissions();

}  // namespace murmurpad::platform::desktop
