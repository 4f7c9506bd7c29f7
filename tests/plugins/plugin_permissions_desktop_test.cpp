// The privacy-permission plug-in on a private X server and a private sound server: what each
// check and request answers with and without a microphone, and under Wayland.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_answer.hpp"
#include "frontend/generated_context.hpp"
#include "platform/linux/linux_platform.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"
#include "support/desktop_session.hpp"
#include "support/pulse_session.hpp"

namespace murmurpad::plugins {
namespace {

using murmurpad::testing::DesktopOptions;

// The two answers that differ between the tests. Input monitoring follows the accessibility value,
// and the other permissions are expected to be granted in each case.
struct Expected {
  bool accessibility;
  bool microphone;
};

// Every operation of the plug-in, checked against what it must answer.
void expect_answers(const Expected& expected) {
  const struct {
    const char* permission;
    bool granted;
  } rows[] = {
      {"accessibility", expected.accessibility},
      {"input_monitoring", expected.accessibility},
      {"microphone", expected.microphone},
      {"camera", true},
      {"full_disk_access", true},
      {"screen_recording", true},
  };
  for (const auto& row : rows) {
    // A request must answer exactly as a check does, so both verbs are compared with the same row:
    // "camera" gives check_camera_permission and request_camera_permission, both true.
    for (const char* verb : {"check", "request"}) {
      const std::string op =
          std::string("plugin:macos-permissions|") + verb + "_" + row.permission + "_permission";
      EXPECT_EQ(testing::call_plugin(op, nlohmann::json::object()),
                commands::bool_answer(row.granted))
          << op;
    }
  }
}

class PermissionsPlugin : public ::testing::Test {
 protected:
  // The members below are constructed before SetUp runs, so the platform is initialised with the
  // private servers and the session variables already in place.
  void SetUp() override {
    platform::init_linux_platform();
    register_builtin_plugins(frontend::build_generated_context());
  }

  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop{
      DesktopOptions{.window_manager = false, .session_bus = false}};
  murmurpad::testing::PulseSession pulse;
  // These two variables keep the session of the machine running the tests from deciding the
  // answers.
  murmurpad::testing::ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  murmurpad::testing::ScopedEnv x11_session{"XDG_SESSION_TYPE", "x11"};
};

TEST_F(PermissionsPlugin, WithAMicrophoneOnX11EverythingIsGranted) {
  pulse.add_microphone("mic1", "Test Microphone");
  expect_answers({.accessibility = true, .microphone = true});
}

TEST_F(PermissionsPlugin, AnOutputsMonitorIsNoMicrophone) {
  // PulseAudio gives each output a monitor source that can be recorded from, which must not count
  // as a microphone.
  pulse.add_output("speakers", "Test Speakers");
  expect_answers({.accessibility = true, .microphone = false});
  // Plugged in later: the next check sees it.
  pulse.add_microphone("mic1", "Test Microphone");
  EXPECT_EQ(testing::call_plugin("plugin:macos-permissions|check_microphone_permission", {}),
            commands::bool_answer(true));
}

TEST_F(PermissionsPlugin, UnderWaylandNothingCanBeTypedOrListenedTo) {
  pulse.add_microphone("mic1", "Test Microphone");
  // The X server and XDG_SESSION_TYPE=x11 stay in place, so WAYLAND_DISPLAY alone must be enough
  // to withdraw accessibility and input monitoring.
  murmurpad::testing::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-0"};
  expect_answers({.accessibility = false, .microphone = true});
}

TEST_F(PermissionsPlugin, WithoutAnXServerNothingCanBeTypedOrListenedTo) {
  murmurpad::testing::ScopedEnv no_display{"DISPLAY", std::nullopt};
  // No microphone was added in this test, so its false answer does not come from the missing
  // display.
  expect_answers({.accessibility = false, .microphone = false});
}

}  // namespace
}  // namespace murmurpad::plugins
