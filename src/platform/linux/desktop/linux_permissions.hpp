// PlatformPermissions on Linux. The desktop asks no permission for the microphone: it counts as
// granted when the sound server has a capture source (a monitor of an output is none), as no
// device when the server lists none, and as denied when the server cannot be reached.
// Accessibility counts as granted on an X server with XTest and XInput 2.2, and as denied under
// Wayland or without an X server. There is nothing to ask for, so the requests answer the current
// status, and there is no settings page to open ("Platform not supported").
#pragma once

#include <memory>

#include "platform/platform_permissions.hpp"

namespace murmurpad::platform::desktop {

class LinuxPermissions final : public PlatformPermissions {
 public:
  LinuxPermissions();

  PermissionStatus microphone_status() override;
  Result<PermissionStatus> request_microphone_permission() override;
  PermissionStatus accessibility_status() override;
  Result<PermissionStatus> request_accessibility_permission() override;
  Result<> open_system_settings(SettingsPane pane) override;

 private:
  std::unique_ptr<PlatformPermissions> fallback_;
};

std::unique_ptr<PlatformPermissions> create_linux_permissions();

}  // namespace murmurpad::platform::desktop
