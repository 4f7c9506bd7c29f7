// The status item on a private session bus, as a panel reads it: the identifier it was made with,
// hiding (the item goes Passive) and showing again with the same identifier, title, picture and
// menu, the middle click reaching the click handler, menu installs that keep the three menus they
// replaced last, and a native menu installed again when its entries come back. This process is
// the item's program: its GTK main loop is the main thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "runtime/main_thread.hpp"
#include "status_notifier_watcher.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_main_loop.hpp"
#include "support/temp_home.hpp"
#include "tray/indicator_status_item.hpp"
#include "tray/recent_native_menus.hpp"
#include "tray/tray_process.hpp"

// GTK's and the indicator library's one-time allocations (the desktop tests' child processes get
// the same from tests/support/lsan_desktop.supp).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbusmenu-glib.so\nleak:libdbusmenu-gtk3.so\n"
         "leak:libayatana-appindicator3.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
         "leak:libgobject-2.0.so\nleak:libglib-2.0.so\nleak:libgio-2.0.so\n";
}

namespace murmurpad::tray {
namespace {

using namespace std::chrono_literals;

// What a panel shows of the item: its properties and the labels of its menu.
struct Shown {
  std::optional<std::string> id, title, status, icon;
  std::vector<std::string> labels;
  bool operator==(const Shown&) const = default;
};

Shown shown(testing::StatusNotifierWatcher& panel) {
  Shown out;
  out.id = panel.string_property("Id");
  out.title = panel.string_property("Title");
  out.status = panel.string_property("Status");
  out.icon = panel.string_property("IconName");
  if (std::optional<testing::MenuNode> root = panel.layout()) {
    for (const testing::MenuNode& node : root->children) out.labels.push_back(node.label);
  }
  return out;
}

template <class T>
T on_main(std::move_only_function<T()> fn) {
  return runtime::query_on_main<T>(std::move(fn), 10s).value();
}

TrayMenu one_item_menu(const std::string& text) {
  TrayMenu entries(1);
  entries[0].id = text;
  entries[0].text = text;
  return entries;
}

TEST(StatusItemDesktop, TheItemKeepsWhatItShowsThroughHideShowAndMenuInstalls) {
  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::StatusNotifierWatcher panel;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing::install_gtk_main_thread();
  std::atomic<int> clicks{0};
  std::vector<std::string> choices;

  testing::run_beside_gtk_loop([&] {
    const std::string id = next_tray_id();
    ASSERT_EQ(id, "1");
    ASSERT_TRUE(on_main<bool>([&] {
      StatusItem::Options options;
      options.id = id;
      options.tooltip = "Murmurpad";
      options.on_secondary_activate = [&] { ++clicks; };
      if (!create_status_item(std::move(options))) return false;
      StatusItem* item = find_status_item(id);
      TrayMenu entries(3);
      entries[0].id = "home";
      entries[0].text = "Home";
      entries[1].kind = MenuEntry::Kind::Separator;
      entries[2].id = "quit";
      entries[2].text = "Quit";
      TrayImage picture{.width = 32, .height = 32, .rgba = std::vector<std::uint8_t>(4096, 200)};
      return item->set_icon(picture, false).has_value() &&
             item->set_menu(make_native_menu(
                                entries, [&](std::string chosen) { choices.push_back(chosen); }))
                 .has_value();
    }));
    ASSERT_TRUE(panel.wait_for_item(20s));
    Shown expected;
    expected.id = "1";
    expected.title = "Murmurpad";
    expected.status = "Active";
    expected.icon = panel.string_property("IconName");
    expected.labels = {"Home", "", "Quit"};
    ASSERT_TRUE(expected.icon && !expected.icon->empty());
    ASSERT_TRUE(testing::eventually([&] { return shown(panel) == expected; }, 10s, 50ms));

    ASSERT_TRUE(
        on_main<bool>([&] { return find_status_item(id)->set_visible(false).has_value(); }));
    Shown hidden = expected;
    hidden.status = "Passive";
    EXPECT_TRUE(testing::eventually([&] { return shown(panel) == hidden; }, 10s, 50ms));

    ASSERT_TRUE(on_main<bool>([&] { return find_status_item(id)->set_visible(true).has_value(); }));
    EXPECT_TRUE(testing::eventually([&] { return shown(panel) == expected; }, 10s, 50ms));

    // The shown menu is the one the program set: choosing an item reaches its handler.
    ASSERT_TRUE(panel.click("Quit"));
    EXPECT_TRUE(testing::eventually(
        [&] {
          return on_main<std::vector<std::string>>([&] { return choices; }) ==
                 std::vector<std::string>{"quit"};
        },
        10s, 50ms));
    ASSERT_TRUE(panel.secondary_activate());
    EXPECT_TRUE(testing::eventually([&] { return clicks == 1; }, 10s, 20ms));

    // Four installs, each replacing a menu: the panel shows the last, the three menus replaced
    // most recently stay alive, the first is released.
    TrayMenuSlots slots;
    std::vector<std::weak_ptr<NativeMenu>> made;
    on_main<bool>([&] {
      StatusItem& item = *find_status_item(id);
      for (const char* text : {"First", "Second", "Third", "Fourth", "Fifth"}) {
        NativeMenuRef menu = make_native_menu(one_item_menu(text), [](std::string) {});
        made.push_back(menu);
        install_tray_menu(slots, item, std::move(menu));
      }
      return true;
    });
    EXPECT_TRUE(testing::eventually(
        [&] { return shown(panel).labels == std::vector<std::string>{"Fifth"}; }, 10s, 50ms));
    const std::vector<bool> alive = on_main<std::vector<bool>>([&] {
      std::vector<bool> out;
      for (const auto& menu : made) out.push_back(!menu.expired());
      return out;
    });
    EXPECT_EQ(alive, (std::vector<bool>{false, true, true, true, true}));
    on_main<bool>([&] {
      std::lock_guard lock(slots.stale_mutex);
      slots.stale.clear();
      std::lock_guard active(slots.active_mutex);
      slots.active.reset();
      return true;
    });
  });
}

// The recording and the idle menu alternate: a menu like one of the last two gets that one's
// native menu again, and the panel shows it as it showed it first; a third menu pushes out the
// older of the two, and a fresh one is always made anew.
TEST(StatusItemDesktop, AMenuLikeOneOfTheLastTwoIsInstalledAgainAndShown) {
  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::StatusNotifierWatcher panel;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing::install_gtk_main_thread();

  testing::run_beside_gtk_loop([&] {
    const std::string id = next_tray_id();
    ASSERT_TRUE(on_main<bool>([&] {
      StatusItem::Options options;
      options.id = id;
      options.tooltip = "Murmurpad";
      return create_status_item(std::move(options)).has_value();
    }));
    ASSERT_TRUE(panel.wait_for_item(20s));
    RecentNativeMenus recent;
    int made = 0;
    std::map<std::string, const NativeMenu*> first_native;
    // Every native menu stays alive, so that none is made at the address of a released one.
    std::vector<NativeMenuRef> held;
    struct Step {
      std::string text;
      bool fresh;
      int made_after;
      bool same_native_as_first;
    };
    const Step steps[] = {
        {"Idle", false, 1, true},      {"Recording", false, 2, true},    {"Idle", false, 2, true},
        {"Recording", false, 2, true}, {"Achievements", false, 3, true}, {"Idle", false, 4, false},
        {"Idle", true, 5, false},
    };
    for (const Step& step : steps) {
      const NativeMenu* native = on_main<const NativeMenu*>([&]() -> const NativeMenu* {
        NativeMenuRef menu =
            recent.menu_for(one_item_menu(step.text), step.fresh, [&](const TrayMenu& entries) {
              ++made;
              return make_native_menu(entries, [](std::string) {});
            });
        held.push_back(menu);
        if (!find_status_item(id)->set_menu(menu)) return nullptr;
        return menu.get();
      });
      ASSERT_NE(native, nullptr) << step.text;
      first_native.try_emplace(step.text, native);
      EXPECT_EQ(made, step.made_after) << step.text;
      EXPECT_EQ(first_native[step.text] == native, step.same_native_as_first) << step.text;
      EXPECT_TRUE(testing::eventually(
          [&] { return shown(panel).labels == std::vector<std::string>{step.text}; }, 10s, 50ms))
          << step.text;
    }
    // The native menus go on the main thread.
    on_main<bool>([&] {
      held.clear();
      recent = RecentNativeMenus();
      return find_status_item(id)->set_menu(nullptr).has_value();
    });
  });
}

}  // namespace
}  // namespace murmurpad::tray
