// The microphone status from the sound server's capture sources, on a private pulse daemon.
#include "platform/linux/desktop/linux_permissions.hpp"

#include <gtest/gtest.h>

#include "platform/fallback/fallback_factories.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::desktop {
namespace {

using murmurpad::testing::PulseSession;
using murmurpad::testing::TempHome;

// One LinuxPermissions object is asked before, during and after the microphone's life, so an
// answer kept from its first query would fail the later checks.
TEST(LinuxPermissionsTest, TheMicrophoneIsGrantedOnlyWhileACaptureSourceExists) {
  TempHome home;
  PulseSession pulse;
  LinuxPermissions permissions;
  // An output brings its monitor, which is no microphone.
  pulse.add_output("speakers", "Desk Speakers");
  // The speakers' monitor can itself be recorded from, so a check that merely counted the server's
  // sources would say Granted here.
  EXPECT_EQ(permissions.microphone_status(), PermissionStatus::NoDevice);
  auto microphone = pulse.add_microphone("mic1", "Test Mic");
  EXPECT_EQ(permissions.microphone_status(), PermissionStatus::Granted);
  // A request gives the same answer as the status in both states: Granted while mic1 is there,
  // NoDevice once it is removed.
  EXPECT_EQ(permissions.request_microphone_permission(), PermissionStatus::Granted);
  pulse.remove_microphone(microphone);
  EXPECT_EQ(permissions.microphone_status(), PermissionStatus::NoDevice);
  EXPECT_EQ(permissions.request_microphone_permission(), PermissionStatus::NoDevice);
}

TEST(LinuxPermissionsTest, SettingsPagesAreNotSupported) {
  TempHome home;
  LinuxPermissions permissions;
  for (SettingsPane pane : {SettingsPane::Microphone, SettingsPane::Accessibility,
                            SettingsPane::Root, SettingsPane::Privacy}) {
    auto opened = permissions.open_system_settings(pane);
    ASSERT_FALSE(opened);
    // Only the start of the error is compared, so the text may go on after kPlatformNotSupported.
    EXPECT_TRUE(opened.error().starts_with(kPlatformNotSupported)) << opened.error();
  }
}

}  // namespace
}  // namespace murmurpad::platform::desktop
