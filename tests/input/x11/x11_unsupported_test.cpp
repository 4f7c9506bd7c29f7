// Without an X server (a Wayland session without XWayland) the hooks answer "Platform not
// supported", and say so once.
#include <gtest/gtest.h>

#include "input/caps_lock_device.hpp"
#include "input/key_listener_facility.hpp"
#include "input/keyboard_simulator.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "log/log.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

TEST(X11Unsupported, HooksAnswerPlatformNotSupportedAndLogItOnce) {
  platform::x11::init_x11_threads();
  // Only DISPLAY decides here: it is removed, while WAYLAND_DISPLAY stays set as in a Wayland
  // session.
  murmurpad::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
  murmurpad::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  log::ScopedCapture capture;
  auto first = platform::x11::install_x11_input_hooks();
  // The second call must give the same error as the first but add no second warning, which the
  // count below checks.
  auto again = platform::x11::install_x11_input_hooks();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "Platform not supported");
  EXPECT_EQ(again, first);
  std::size_t warnings = 0;
  for (const log::Record& record : capture.records()) {
    if (record.message.ends_with("Platform not supported")) ++warnings;
  }
  EXPECT_EQ(warnings, 1u);

  // The entry points built on the hub must pass on the same error text instead of failing in their
  // own way.
  auto listening = key_listener_facility().listen([](const RawInput&) {}, false);
  ASSERT_FALSE(listening);
  EXPECT_EQ(listening.error(), "Platform not supported");
  EXPECT_EQ(caps_lock_device().set_led(true).error(), "Platform not supported");
  // Parsing reports the missing platform by an empty result, even for a combination that is valid
  // under X11.
  EXPECT_FALSE(global_shortcut_plugin().parse("Control+Super+V"));
  EXPECT_EQ(create_keyboard_simulator().error(), "Platform not supported");
}

}  // namespace
}  // namespace murmurpad::input
