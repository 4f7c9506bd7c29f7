// The global shortcuts of a KDE Plasma session through the desktop portal's GlobalShortcuts:
// KWin with its portal back end binds our shortcuts with the keys we prefer, and the keys pressed
// and let go of on KWin's keyboard reach the shortcut handler as the press and the release of the
// shortcut they belong to.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/portal/portal_shortcuts.hpp"
#include "support/eventually.hpp"
#include "support/kwin_keys.hpp"
#include "support/portal_desktop.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using platform::portal::AssignedShortcut;

struct Seen {
  std::mutex mutex;
  std::vector<std::string> events;  // "<shortcut> pressed|released"

  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return events;
  }
};

TEST(PortalShortcutsDesktop, KwinsKeysPressAndReleaseTheShortcutTheyAreBoundTo) {
  testing::TempHome home;
  testing::PortalDesktop desktop(testing::PortalCompositor::kwin);
  ASSERT_TRUE(platform::portal::global_shortcuts_offered()) << desktop.log();

  Seen seen;
  std::shared_ptr<input::GlobalShortcutPlugin> plugin =
      platform::portal::create_portal_shortcut_plugin();
  plugin->set_handler([&](const input::GlobalShortcut& shortcut, input::ShortcutState state) {
    std::lock_guard lock(seen.mutex);
    seen.events.push_back(shortcut.text +
                          (state == input::ShortcutState::Pressed ? " pressed" : " released"));
  });
  for (const char* text : {"Control+Option+Space", "Control+Shift+D"}) {
    auto shortcut = plugin->parse(text);
    ASSERT_TRUE(shortcut) << shortcut.error();
    ASSERT_TRUE(plugin->register_shortcut(*shortcut)) << desktop.log();
  }
  // The desktop says which keys it gave each of them: the ones we preferred.
  const std::vector<AssignedShortcut> assigned = platform::portal::assigned_shortcuts();
  ASSERT_EQ(assigned.size(), 2u);
  for (const AssignedShortcut& shortcut : assigned) {
    EXPECT_FALSE(shortcut.trigger.empty()) << shortcut.shortcut;
  }

  testing::KwinKeys hand;
  const struct {
    const char* shortcut;
    std::vector<std::uint32_t> keys;
  } cases[] = {
      {"Control+Shift+D", {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_D}},
      {"Control+Option+Space", {KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.shortcut);
    const std::size_t before = seen.all().size();
    for (const std::uint32_t key : entry.keys) ASSERT_TRUE(hand.press(key));
    const std::vector<std::string> pressed = {std::string(entry.shortcut) + " pressed"};
    EXPECT_TRUE(testing::eventually(
        [&] {
          const auto all = seen.all();
          return std::vector<std::string>(all.begin() + before, all.end()) == pressed;
        },
        20s, 20ms))
        << ::testing::PrintToString(seen.all());
    for (auto key = entry.keys.rbegin(); key != entry.keys.rend(); ++key) {
      ASSERT_TRUE(hand.release(*key));
    }
    const std::vector<std::string> both = {std::string(entry.shortcut) + " pressed",
                                           std::string(entry.shortcut) + " released"};
    EXPECT_TRUE(testing::eventually(
        [&] {
          const auto all = seen.all();
          return std::vector<std::string>(all.begin() + before, all.end()) == both;
        },
        20s, 20ms))
        << ::testing::PrintToString(seen.all());
  }
}

// GNOME 43's portal names GlobalShortcuts though its back end has none: the shortcuts stay with
// the other ways (XWayland's grabs, the command line) there.
TEST(PortalShortcutsDesktop, APortalWhoseBackEndLacksThemOffersNoGlobalShortcuts) {
  testing::TempHome home;
  testing::PortalDesktop desktop(testing::PortalCompositor::mutter);
  const Result<> offered = platform::portal::global_shortcuts_offered();
  ASSERT_FALSE(offered) << desktop.log();
  EXPECT_EQ(offered.error(), "The desktop's portal back end has no global shortcuts");
}

}  // namespace
}  // namespace murmurpad
