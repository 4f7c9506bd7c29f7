/*
 * Derives permission states from what the sound server and the display server offer when asked.
 * The class stores no status, so each status call queries again, and the two request methods pass
 * on to the matching status method. Only the settings page is left to the fallback object made in
 * the constructor.
 */
#include "platform/linux/desktop/linux_permissions.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "platform/fallback/fallback_factories.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"
#include "platform/linux/session_type.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "platform/linux/x11/x11_display.hpp"

// Last: Xlib's macros (Success, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmurpad::platform::desktop {
namespace {

constexpr std::string_view kPermissionsLogTarget = "murmurpad::platform::permissions";

}  // namespace

// Taken from the fallback table, not from the registered one, whose permissions entry creates this
// very class.
LinuxPermissions::LinuxPermissions() : fallback_(fallback_platform_factories().permissions()) {}

PermissionStatus LinuxPermissions::microphone_status() {
  auto sources = pulse::PulseConnection::instance().sources();
  // A failed query is told apart from an empty list, which goes on to NoDevice.
  if (!sources) return PermissionStatus::Denied;
  const bool has_microphone = std::ranges::any_of(
      *sources, [](const pulse::SourceInfo& source) { return !source.is_monitor; });
  return has_microphone ? PermissionStatus::Granted : PermissionStatus::NoDevice;
}

Result<PermissionStatus> LinuxPermissions::request_microphone_permission() {
  return microphone_status();
}

// Text output types through XTest, shortcuts and triggers listen through XInput 2; in a
// Wayland session text goes through the compositor's virtual keyboard.
PermissionStatus LinuxPermissions::accessibility_status() {
  // This branch answers without trying the X display, so XTest on XWayland does not make the
  // status Granted.
  if (wayland_session()) {
    Result<> offered = wayland::virtual_keyboard_offered();
    if (offered) return PermissionStatus::Granted;
    // The status has no room for a reason, so the log keeps it.
    log::warn(kPermissionsLogTarget,
              "Text output is unavailable in this Wayland session: " + offered.error());
    return PermissionStatus::Denied;
  }
  auto display = x11::open_xinput_display();
  if (!display) return PermissionStatus::Denied;
  int event = 0, error = 0, major = 0, minor = 0;
  // XTest writes its event, error and version numbers through all four pointers; only the return
  // value decides here.
  const bool xtest =
      XTestQueryExtension(display->display.get(), &event, &error, &major, &minor) != False;
  return xtest ? PermissionStatus::Granted : PermissionStatus::Denied;
}

Result<PermissionStatus> LinuxPermissions::request_accessibility_permission() {
  return accessibility_status();
}

Result<> LinuxPermissions::open_system_settings(SettingsPane pane) {
  return fallback_->open_system_settings(pane);
}

std::unique_ptr<PlatformPermissions> create_linux_permissions() {
  return std::make_unique<LinuxPermissions>();
}

}  // namespace murmurpad::platform::desktop
