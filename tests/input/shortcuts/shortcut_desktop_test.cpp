// Shortcuts on a private X server with real key grabs, driven by xdotool: the registration
// commands against the grab layer and another client's grab, and the presses of a registered
// shortcut through the press handling (over recording fakes).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "commands/command_request.hpp"
#include "input/shortcut_commands.hpp"
#include "input/shortcut_press.hpp"
#include "input/shortcut_registration.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/shortcuts/shortcut_fakes.hpp"
#include "input/x11/x11_probe_window.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "runtime/runtime.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::input {
namespace {

using namespace std::chrono_literals;
using core::ShortcutConfig;
using core::ShortcutMode;
using murmurpad::testing::eventually;
using murmurpad::testing::xdotool;

class ShortcutDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::x11::init_x11_threads(); }

  ShortcutDesktop() {
    platform::init_linux_platform();
    EXPECT_TRUE(platform::x11::install_x11_input_hooks());
    state_.shortcuts->set(
        {ShortcutConfig{.id = "j",
                        .keys = "Control+Super+J",
                        .mode = ShortcutMode::SingleOrLong,
                        .enabled = true},
         ShortcutConfig{
             .id = "r", .keys = "Control+Super+R", .mode = ShortcutMode::Hold, .enabled = true},
         ShortcutConfig{.id = "d",
                        .keys = "Control+Super+D",
                        .mode = ShortcutMode::DoubleTap,
                        .enabled = true}});
    register_shortcut_commands(state_);
    EXPECT_TRUE(install_shortcut_press_handler(std::make_shared<ShortcutPressHandler>(
        state_, services_, runtime::real_clock(), runtime::global().executor())));
    global_shortcut_plugin().set_handler(spawn_shortcut_event);
  }
  ~ShortcutDesktop() override {
    (void)global_shortcut_plugin().unregister_all();
    platform::x11::stop_x11_input_hooks();
  }

  commands::CommandAnswer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    return call_command(std::move(name), std::move(args));
  }
  std::vector<std::string> calls() { return services_->snapshot(); }

  murmurpad::testing::TempHome home_;
  murmurpad::testing::DesktopSession desktop_;
  core::AppState state_ = core::create_app_state(nullptr);
  std::shared_ptr<FakeShortcutServices> services_ = std::make_shared<FakeShortcutServices>();
};

TEST_F(ShortcutDesktop, ARegisteredShortcutStartsAndStopsThroughItsGrab) {
  const commands::CommandAnswer answer =
      call("register_new_shortcut", {{"shortcut", " Control+Super+J "}});
  EXPECT_EQ(answer.json, "\"Shortcut registered successfully: Control+Super+J\"");
  EXPECT_EQ(state_.legacy_recording_shortcut->get(), "Control+Super+J");
  platform::x11::sync_x11_input_hooks();
  xdotool({"key", "ctrl+super+j"});
  ASSERT_TRUE(eventually([&] { return calls().size() == 2; })) << ::testing::PrintToString(calls());
  std::this_thread::sleep_for(300ms);  // past the debounce of the next press
  xdotool({"key", "ctrl+super+j"});
  ASSERT_TRUE(eventually([&] { return calls().size() == 3; })) << ::testing::PrintToString(calls());
  EXPECT_EQ(calls(), (std::vector<std::string>{"start shortcut", "show bubble", "stop"}));
  // Registering it again works: it is unregistered first.
  EXPECT_TRUE(call("register_new_shortcut", {{"shortcut", "Control+Super+J"}}).ok);
  EXPECT_EQ(call("unregister_current_shortcut").json, "\"Control+Super+J\"");
}

TEST_F(ShortcutDesktop, AHoldShortcutReleasedEarlyIsCancelledSilently) {
  ASSERT_TRUE(call("register_new_shortcut", {{"shortcut", "Control+Super+R"}}).ok);
  platform::x11::sync_x11_input_hooks();
  // Held 150 ms, well under the 500 ms threshold, by one xdotool process: the hold the X server
  // sees does not stretch with how long this process takes to see the start and to start
  // another xdotool (past 500 ms on a loaded machine). The release is decided after the press
  // whenever the start ends.
  xdotool({"keydown", "ctrl+super+r", "sleep", "0.15", "keyup", "ctrl+super+r"});
  ASSERT_TRUE(eventually([&] { return calls().size() == 3; })) << ::testing::PrintToString(calls());
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"start shortcut", "silent cancel hold_short_press",
                                      "notice Hold the shortcut a little longer to dictate"}));
}

// Two taps 100 ms apart from one xdotool process, so they reach the X server well within the
// 320 ms window however long this process takes between pairs.
void double_tap() {
  xdotool({"keydown", "ctrl+super+d", "keyup", "ctrl+super+d", "sleep", "0.1", "keydown",
           "ctrl+super+d", "keyup", "ctrl+super+d"});
}

TEST_F(ShortcutDesktop, ADoubleTapStartsAndAnotherDoubleTapStops) {
  ASSERT_TRUE(call("register_new_shortcut", {{"shortcut", "Control+Super+D"}}).ok);
  platform::x11::sync_x11_input_hooks();
  double_tap();
  ASSERT_TRUE(eventually([&] { return calls().size() == 1; })) << ::testing::PrintToString(calls());
  EXPECT_EQ(calls(), (std::vector<std::string>{"start shortcut"}));
  std::this_thread::sleep_for(300ms);  // past the debounce of the stopping tap
  double_tap();
  ASSERT_TRUE(eventually([&] { return calls().size() == 2; })) << ::testing::PrintToString(calls());
  EXPECT_EQ(calls(), (std::vector<std::string>{"start shortcut", "stop"}));
}

TEST_F(ShortcutDesktop, RefusalsAndParseErrors) {
  testing::ForeignShortcutGrab other_application;
  EXPECT_EQ(
      call("register_new_shortcut", {{"shortcut", "Control+Super+V"}}).json,
      R"js("{\"code\":\"already_registered\",\"shortcut\":\"Control+Super+V\",\"reason\":\"Another application is already using this shortcut.\",\"reason_code\":\"already_registered\",\"suggestions\":[{\"kind\":\"close_other_apps\"},{\"kind\":\"default_shortcut\"},{\"kind\":\"try_shortcut\",\"value\":\"Ctrl+Shift+V\"},{\"kind\":\"try_shortcut\",\"value\":\"Alt+Shift+V\"}],\"raw\":\"already registered\"}")js");
  EXPECT_EQ(state_.legacy_recording_shortcut->get(), std::nullopt);
  EXPECT_EQ(
      call("register_new_shortcut", {{"shortcut", "Tab+Option"}}).json,
      R"js("Failed to parse shortcut 'Tab+Option': 'option' follows the main key; modifiers come first")js");
  EXPECT_EQ(call("register_new_shortcut", {{"shortcut", "MouseMiddle"}}).json,
            R"js("Failed to parse shortcut 'MouseMiddle': unknown key 'mousemiddle'")js");
  EXPECT_EQ(call("register_new_shortcut", {{"shortcut", "  "}}).json,
            R"js("Shortcut cannot be empty")js");
  EXPECT_TRUE(call("register_new_shortcut", {{"shortcut", "CapsLock"}}).ok);
  // The current shortcut is unset: the default one is unregistered.
  state_.legacy_recording_shortcut->set(std::nullopt);
  EXPECT_EQ(call("unregister_current_shortcut").json, "\"Control+Option+Space\"");
}

TEST_F(ShortcutDesktop, InputListenerAvailabilityOnX11) {
  EXPECT_EQ(
      call("check_rdev_availability").json,
      R"js({"available":true,"permission_required":false,"permission_name":"Accessibility","message":"Special triggers are available"})js");
}

}  // namespace
}  // namespace murmurpad::input
