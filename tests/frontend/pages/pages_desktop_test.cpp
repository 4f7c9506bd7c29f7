// The pages in the real application on a private desktop with an empty HOME: the theme kept in
// local storage, the interface language that follows the back end's announcement, and system
// notifications asked for by the back end, and the writing direction of the language shown.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/notification_server.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using PagesDesktop = testing::PageDesktopFixture;

TEST_F(PagesDesktop, ThemeLanguageAndNotificationsOfTheMainPage) {
  testing::FakeNotificationServer notifications(false);
  ASSERT_TRUE(notifications.owned());
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  wait_until_ready(app);

  // An unknown stored theme reads as light and is written back as "light".
  reload_page(app, "localStorage.setItem('theme', 'blue')");
  EXPECT_EQ(settle(app, "main", "localStorage.getItem('theme')", "light"), json({{"ok", "light"}}));
  EXPECT_EQ(script(app, "main", "document.documentElement.classList.contains('dark')"), json({{"ok", false}}));
  EXPECT_EQ(script(app, "main", "getComputedStyle(document.body).backgroundColor"),
            json({{"ok", "rgb(247, 246, 243)"}}));

  // A stored "dark" gives the dark theme and its background.
  reload_page(app, "localStorage.setItem('theme', 'dark')");
  EXPECT_EQ(settle(app, "main", "getComputedStyle(document.body).backgroundColor", "rgb(14, 15, 16)"),
            json({{"ok", "rgb(14, 15, 16)"}}));
  EXPECT_EQ(script(app, "main", "document.documentElement.classList.contains('dark')"), json({{"ok", true}}));

  // The back end's language announcement switches the page; a language that is
  // not a text changes nothing.
  emit(app, "ui-language-changed", {{"language", "ja"}});
  EXPECT_EQ(settle(app, "main", "document.documentElement.lang", "ja"), json({{"ok", "ja"}}));
  emit(app, "ui-language-changed", {{"language", 7}});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(script(app, "main", "document.documentElement.lang"), json({{"ok", "ja"}}));

  // A notification the back end asks for reaches the session's notification server.
  emit(app, "show-notification", {{"title", "Model ready"}, {"body", "SenseVoice is downloaded"}});
  ASSERT_TRUE(wait_for([&] { return !notifications.received().empty(); }, 15s)) << app.output();
  EXPECT_EQ(notifications.received().front(),
            (std::pair<std::string, std::string>{"Model ready", "SenseVoice is downloaded"}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Arabic is written right to left: in both windows the document's language and direction follow
// the language announced, and any other language gives left to right back.
TEST_F(PagesDesktop, ArabicTurnsBothWindowsRightToLeftAndEnglishTurnsThemBack) {
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(settle(app, "bubble", "!!window.__murmurpadProbe", true, 30s), json({{"ok", true}})) << app.output();
  for (const char* window : {"main", "bubble"}) {
    EXPECT_EQ(script(app, window, "document.documentElement.dir"), json({{"ok", "ltr"}})) << window;
  }

  for (const auto& [language, direction] : {std::pair{"ar", "rtl"}, std::pair{"en", "ltr"}}) {
    emit(app, "ui-language-changed", {{"language", language}});
    for (const char* window : {"main", "bubble"}) {
      EXPECT_EQ(settle(app, window, "document.documentElement.lang", language), json({{"ok", language}})) << window;
      EXPECT_EQ(script(app, window, "document.documentElement.dir"), json({{"ok", direction}}))
          << window << " in " << language;
    }
  }

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The language stored in the settings directory is the one the page starts in, also one that the
// back end's own texts lack.
TEST_F(PagesDesktop, AStoredArabicStartsThePageRightToLeft) {
  testing::write_file(home.data_dir() / "ui_language.txt", "ar\n");
  testing::AppProcess app(MURMURPAD_APP_TEST_HOST, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  const json stored = settle(app, "main", "window.__murmurpadProbe.call('get_ui_language', {})",
                             json{{"status", "ok"}, {"data", "ar"}}, 5s);
  EXPECT_EQ(settle(app, "main", "document.documentElement.dir", "rtl"), json({{"ok", "rtl"}})) << stored;
  EXPECT_EQ(script(app, "main", "document.documentElement.lang"), json({{"ok", "ar"}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
