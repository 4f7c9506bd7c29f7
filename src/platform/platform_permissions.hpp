// PlatformPermissions: the microphone and accessibility permissions, and the system settings
// pages where the user grants them.
#pragma once

#include <cstdint>

#include "runtime/result.hpp"

namespace murmurpad::platform {

// The one-byte status the front end receives.
enum class PermissionStatus : std::uint8_t {
  Granted = 0,
  Denied = 1,  // also a restricted permission
  NotDetermined = 2,
  NoDevice = 3,  // no input device to ask about
};

// The system settings pages the application opens; each implementation knows the address of a
// page on its own system.
enum class SettingsPane : std::uint8_t {
  Microphone = 0,     // the microphone page of the privacy settings
  Accessibility = 1,  // the accessibility page of the privacy settings
  Root = 2,           // the system settings themselves
  Privacy = 3,        // the privacy settings
};

class PlatformPermissions {
 public:
  virtual ~PlatformPermissions() = default;

  virtual PermissionStatus microphone_status() = 0;
  // Asks for the permission and answers the status read afterwards.
  virtual Result<PermissionStatus> request_microphone_permission() = 0;
  virtual PermissionStatus accessibility_status() = 0;
  virtual Result<PermissionStatus> request_accessibility_permission() = 0;
  // Starts opening the page and returns without waiting for it.
  virtual Result<> open_system_settings(SettingsPane pane) = 0;
};

}  // namespace murmurpad::platform
