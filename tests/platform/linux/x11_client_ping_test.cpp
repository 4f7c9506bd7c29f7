// The ping that tells when the active application has handled the keys sent to it, on a private
// X server with a window manager.
#include "platform/linux/x11/x11_client_ping.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::x11 {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;

TEST(ClientPing, PassesOnceTheActiveApplicationAnswersAndFailsAtOnceWithoutOne) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  auto display = open_display();
  ASSERT_TRUE(display) << display.error();

  // No active window: nobody to ask, so no waiting either.
  const auto unanswered = std::chrono::steady_clock::now();
  EXPECT_FALSE(ping_active_client(display->get(), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - unanswered, 1s);

  // GTK answers pings: the answer comes long before the limit.
  murmurpad::testing::GtkTextTarget target(false);
  ASSERT_TRUE(target.focus("view"));
  ASSERT_TRUE(eventually(
      [&] {
        auto owner = desktop::active_window_owner();
        return owner && owner->pid == target.pid();
      },
      10s, 50ms));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(ping_active_client(display->get(), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

  // Qt answers too, to the root window's structure listeners rather than its substructure ones.
  const auto file = home.path() / "note.txt";
  murmurpad::testing::write_file(file, "");
  murmurpad::testing::AppProcess editor("/usr/bin/featherpad", {file.string()},
                                        home.path() / "featherpad.out");
  ASSERT_TRUE(eventually(
      [&] {
        auto owner = desktop::active_window_owner();
        return owner && owner->pid == editor.pid();
      },
      30s, 100ms))
      << editor.output();
  EXPECT_TRUE(ping_active_client(display->get(), 5s));
}

}  // namespace
}  // namespace murmurpad::platform::x11
