// The text output tests' desktop: Xvfb, openbox, a session bus and an accessibility bus, this
// process running the GTK main loop that owns our side of the clipboard, and the GTK text
// target as the application receiving the text.
//
// Test bodies run on a thread of their own (run()), so that the main loop keeps serving the
// clipboard while they wait for the target.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "input/keyboard_simulator.hpp"
#include "output/gtk_clipboard.hpp"
#include "output/output_desktop_x11.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/x11/x11_keyboard_simulator.hpp"
#include "platform/platform_factories.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_main_loop.hpp"
#include "support/gtk_text_target.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::output::testing {

using namespace std::chrono_literals;
using murmurpad::testing::DesktopOptions;
using murmurpad::testing::DesktopSession;
using murmurpad::testing::eventually;
using murmurpad::testing::GtkTextTarget;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;

class OutputDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // This process's own GTK stays off the accessibility bus; the target joins it.
    our_bridge_.emplace("NO_AT_BRIDGE", "1");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    murmurpad::testing::install_gtk_main_thread();
    platform::init_linux_platform();
    (void)output::install_clipboard(output::gtk_clipboard());
    input::install_keyboard_simulator_factory(
        [] { return platform::x11::create_x11_keyboard_simulator({}); });
  }

  // Runs `body` on a thread of its own while this thread turns the GTK main loop.
  void run(const std::function<void()>& body) { murmurpad::testing::run_beside_gtk_loop(body); }

  void set_setting(core::BooleanSetting setting, bool value) {
    auto dir = core::resolve_app_config_dir();
    ASSERT_TRUE(dir) << dir.error();
    ASSERT_TRUE(core::write_boolean_setting(*dir, setting, value));
  }

  // Focuses the target's widget and waits until the accessibility bus reports it focused with
  // the given role.
  bool focus(GtkTextTarget& target, const std::string& widget, const std::string& role) {
    if (!target.focus(widget)) return false;
    auto text_input = platform::platform_factories().text_input();
    std::string last;
    const bool focused = eventually(
        [&] {
          auto snapshot = text_input->focus_snapshot();
          last = snapshot ? snapshot->app_name.value_or("no role") : snapshot.error();
          return snapshot && snapshot->is_focused && snapshot->app_name == role &&
                 snapshot->target_id && snapshot->target_id->pid == target.pid();
        },
        10s, 50ms);
    if (!focused) ADD_FAILURE() << widget << " never had the focus; last: " << last;
    return focused;
  }

  TempHome home_;
  DesktopSession desktop_{DesktopOptions{.accessibility_bus = true}};
  std::optional<ScopedEnv> our_bridge_;
};

// The X11 keyboard with a step of the test's own right after each output took the held
// modifiers out.
class HookedKeyboard : public input::KeyboardSimulator {
 public:
  explicit HookedKeyboard(std::unique_ptr<input::KeyboardSimulator> keys)
      : keys_(std::move(keys)) {}
  static inline std::function<void()> after_release;

  Result<> release_held_modifiers() override {
    Result<> released = keys_->release_held_modifiers();
    if (after_release) after_release();
    return released;
  }
  void restore_held_modifiers() override { keys_->restore_held_modifiers(); }
  Result<> click(input::SimulatedKey key) override { return keys_->click(key); }
  Result<> press(input::SimulatedKey key) override { return keys_->press(key); }
  Result<> release(input::SimulatedKey key) override { return keys_->release(key); }
  Result<> enter_text(std::string_view character) override { return keys_->enter_text(character); }
  void expect_text(std::string_view text) override { keys_->expect_text(text); }
  void end_text_entry() override { keys_->end_text_entry(); }

 private:
  std::unique_ptr<input::KeyboardSimulator> keys_;
};

class HookedKeyboardDesktop : public OutputDesktop {
 protected:
  void SetUp() override {
    // Installed first, it is the one the fixture's own installation leaves in place.
    input::install_keyboard_simulator_factory(
        []() -> Result<std::unique_ptr<input::KeyboardSimulator>> {
          auto keys = platform::x11::create_x11_keyboard_simulator({});
          if (!keys) return fail(keys.error());
          return std::make_unique<HookedKeyboard>(std::move(*keys));
        });
    OutputDesktop::SetUp();
  }
};

}  // namespace murmurpad::output::testing
