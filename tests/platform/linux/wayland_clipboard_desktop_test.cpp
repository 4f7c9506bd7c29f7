// The clipboard through the data-control protocol of a real wlroots compositor (sway, headless):
// read and offered beside a native Wayland GTK window that holds the focus and its own clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/wayland/data_control_clipboard.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
#include "support/wayland_hand.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;

TEST(WaylandClipboardDesktop, ReadsTheClipboardOfAWaylandWindowAndOffersTextItPastes) {
  testing::TempHome home;
  testing::SwaySession sway;
  std::unique_ptr<testing::GtkTextTarget> target;
  {
    testing::ScopedEnv backend("GDK_BACKEND", "wayland");
    target = std::make_unique<testing::GtkTextTarget>();
  }
  ASSERT_TRUE(target->focus("entry"));
  // A Wayland client takes the clipboard with the serial of the user's input: a key typed.
  testing::WaylandHand hand(home.path() / "hand.out");
  ASSERT_TRUE(hand.tap("a"));
  ASSERT_TRUE(target->set_clipboard("copied in GTK 中文"));

  auto clipboard = platform::wayland::data_control_clipboard();
  ASSERT_TRUE(clipboard) << clipboard.error();
  EXPECT_TRUE(testing::eventually(
      [&] { return (*clipboard)->read_text().value_or("") == "copied in GTK 中文"; }, 10s, 50ms));

  std::atomic<int> handed_out = 0;
  std::atomic<bool> replaced = false;
  ASSERT_TRUE((*clipboard)
                  ->offer_text(
                      "offered by us é 😀", [&] { ++handed_out; }, [&] { replaced = true; }));
  EXPECT_EQ(target->clipboard(), "offered by us é 😀");
  EXPECT_TRUE(testing::eventually([&] { return handed_out > 0; }, 10s, 20ms));
  EXPECT_EQ((*clipboard)->read_text().value_or(""), "offered by us é 😀");
  EXPECT_FALSE(replaced);

  // Another owner takes the clipboard: the offer hears of it.
  ASSERT_TRUE(hand.tap("a"));
  ASSERT_TRUE(target->set_clipboard("copied again"));
  EXPECT_TRUE(testing::eventually([&] { return replaced.load(); }, 10s, 20ms));
  EXPECT_TRUE(testing::eventually(
      [&] { return (*clipboard)->read_text().value_or("") == "copied again"; }, 10s, 50ms));
}

}  // namespace
}  // namespace murmurpad
