// The pages in the real application on a private desktop with an empty HOME: the theme kept in
// local storage, the interface language that follows the back end's announcement, and system
// notifications asked for by the back end, and the writing direction of the language shown.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "os/process.hpp"
#include "page_desktop_fixture.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/fake_bus_service.hpp"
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
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);

  // An unknown stored theme reads as none chosen: the desktop's, light on this one, and it goes.
  reload_page(app, "localStorage.setItem('theme', 'blue')");
  EXPECT_EQ(settle(app, "main", "localStorage.getItem('theme')", nullptr), json({{"ok", nullptr}}));
  EXPECT_EQ(settle(app, "main", "document.documentElement.classList.contains('dark')", false), json({{"ok", false}}));
  EXPECT_EQ(settle(app, "main", "getComputedStyle(document.body).backgroundColor", "rgb(247, 246, 243)"),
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

// The desktop's settings portal as far as the appearance goes: its colour scheme (1 prefers
// dark, 2 prefers light), read and announced as it changes.
class SettingsPortal {
 public:
  explicit SettingsPortal(std::uint32_t scheme)
      : scheme_(scheme),
        service_("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kIntrospection,
                 [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* call) {
                   const gchar* name_space = nullptr;
                   const gchar* key = nullptr;
                   g_variant_get(parameters, "(&s&s)", &name_space, &key);
                   if (std::string(name_space) != "org.freedesktop.appearance" ||
                       std::string(key) != "color-scheme") {
                     g_dbus_method_invocation_return_dbus_error(
                         call, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
                     return;
                   }
                   GVariant* value = g_variant_new_uint32(scheme_.load());
                   // Read answers the value in one more variant than ReadOne.
                   if (method == "Read") value = g_variant_new_variant(value);
                   g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
                 }) {}

  bool owned() { return service_.owned(); }

  bool change(std::uint32_t scheme) {
    scheme_ = scheme;
    return service_.emit_signal("org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)));
  }

 private:
  static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

  std::atomic<std::uint32_t> scheme_;
  testing::FakeBusService service_;
};

// The settings portal stands in before the first application of the desktop starts: a desktop of
// the fixture's own, where no earlier test started the real portal.
using DesktopColourScheme = testing::PageDesktopFixture;

// With no theme chosen the pages show the desktop's colour scheme and follow it when it changes;
// a chosen theme stays whatever the desktop prefers, until the settings' switch hands the theme
// back to the desktop.
TEST_F(DesktopColourScheme, WithoutAChosenThemeThePagesFollowTheDesktopsColourScheme) {
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  SettingsPortal portal(1);
  ASSERT_TRUE(portal.owned());
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  const std::string dark = "document.documentElement.classList.contains('dark')";
  EXPECT_EQ(settle(app, "main", dark, true), json({{"ok", true}})) << app.output();
  EXPECT_EQ(settle(app, "main", "getComputedStyle(document.body).backgroundColor", "rgb(14, 15, 16)"),
            json({{"ok", "rgb(14, 15, 16)"}}));
  EXPECT_EQ(script(app, "main", "localStorage.getItem('theme')"), json({{"ok", nullptr}}));

  ASSERT_TRUE(portal.change(2));
  EXPECT_EQ(settle(app, "main", dark, false), json({{"ok", false}}));
  ASSERT_TRUE(portal.change(1));
  EXPECT_EQ(settle(app, "main", dark, true), json({{"ok", true}}));

  reload_page(app, "localStorage.setItem('theme', 'light')");
  EXPECT_EQ(settle(app, "main", dark, false), json({{"ok", false}}));
  ASSERT_TRUE(portal.change(2));
  ASSERT_TRUE(portal.change(1));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(script(app, "main", dark), json({{"ok", false}}));

  // Following the system again: the stored choice goes and the desktop's dark comes back.
  const std::string tab = "document.querySelector('[data-settings-tab-button=\"system\"]')";
  script(app, "main", "(document.querySelector('[data-nav=\"settings\"]').click(), true)");
  ASSERT_EQ(settle(app, "main", "!!" + tab, true), json({{"ok", true}}));
  script(app, "main", "(" + tab + ".click(), true)");
  const std::string follows = "document.querySelector('[data-setting-switch=theme_follows_system]')";
  ASSERT_EQ(settle(app, "main", follows + "?.getAttribute('aria-checked') ?? null", "false"),
            json({{"ok", "false"}}));
  script(app, "main", "(" + follows + ".click(), true)");
  EXPECT_EQ(settle(app, "main", dark, true), json({{"ok", true}}));
  EXPECT_EQ(script(app, "main", "localStorage.getItem('theme')"), json({{"ok", nullptr}}));
  EXPECT_EQ(script(app, "main", follows + ".getAttribute('aria-checked')"), json({{"ok", "true"}}));
  ASSERT_TRUE(portal.change(2));
  EXPECT_EQ(settle(app, "main", dark, false), json({{"ok", false}}));

  // Choosing dark from its switch leaves the desktop's scheme again.
  script(app, "main", "(document.querySelector('[data-setting-switch=dark_mode]').click(), true)");
  EXPECT_EQ(settle(app, "main", "localStorage.getItem('theme')", "dark"), json({{"ok", "dark"}}));
  EXPECT_EQ(script(app, "main", follows + ".getAttribute('aria-checked')"), json({{"ok", "false"}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The screen position of the main window's page: where its client area starts.
std::pair<int, int> window_origin(const std::string& window) {
  auto shown = os::run_process({"xdotool", "getwindowgeometry", "--shell", window});
  if (!shown || !shown->success()) return {-1, -1};
  const std::string& text = shown->stdout_data;
  const auto value = [&](const std::string& name) {
    const auto at = text.find("\n" + name + "=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + name.size() + 2));
  };
  return {value("X"), value("Y")};
}

// A point of the page (CSS pixels) that shows the page's background colour: away from text and
// edges, on an element that is transparent down to one painted in the body's colour.
// (A request line holds one line: the script's line breaks become blanks.)
std::string background_point_script() {
  std::string script = R"js((() => {
  const page = getComputedStyle(document.body).backgroundColor;
  const clear = (style) => style.backgroundColor === 'rgba(0, 0, 0, 0)' && style.backgroundImage === 'none';
  const shows = (x, y) => {
    const hit = document.elementFromPoint(x, y);
    if (!hit || [...hit.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return false;
    const r = hit.getBoundingClientRect();
    if (x < r.left + 6 || x > r.right - 6 || y < r.top + 6 || y > r.bottom - 6) return false;
    for (let e = hit; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.opacity !== '1' || style.boxShadow !== 'none' || style.filter !== 'none') return false;
      if (!clear(style)) return style.backgroundColor === page;
    }
    return false;
  };
  for (let y = 16; y < innerHeight; y += 12)
    for (let x = 16; x < innerWidth; x += 12) if (shows(x, y)) return [x, y];
  return null;
})())js";
  std::ranges::replace(script, '\n', ' ');
  return script;
}

// The theme as the user sees it: the screen shows the page's background colour, and the header's
// toggle turns the main page dark and, through local storage, the bubble too.
TEST_F(PagesDesktop, TheThemeShowsOnScreenAndTheBubbleFollowsTheMainWindow) {
  // A user past the onboarding: nothing lies over the page.
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-nav=home]') && !document.querySelector('[data-onboarding]')",
                        true, 30s),
            json({{"ok", true}}));
  ASSERT_EQ(page.settle("bubble", testing::kPageStarted, true, 30s), json({{"ok", true}})) << app.output();
  std::string window;
  ASSERT_TRUE(wait_for(
      [&] {
        auto found = os::run_process({"xdotool", "search", "--onlyvisible", "--name", "^Murmurpad$"});
        if (found && found->success()) window = found->stdout_data.substr(0, found->stdout_data.find('\n'));
        return !window.empty();
      },
      20s));
  // The opacity the bubble asks for: its window is hidden, and a hidden page runs no transition
  // towards it.
  const std::string bubble_opacity = "document.querySelector('[data-bubble]').style.opacity";

  struct Step {
    const char* theme;
    const char* colour;
    const char* opacity;
  };
  for (const Step& step : {Step{"light", "#f7f6f3", "0.96"}, Step{"dark", "#0e0f10", "0.88"}}) {
    if (std::string(step.theme) == "dark") page.click("[data-theme-toggle]");
    // Light is this desktop's own theme, shown with none chosen; the toggle stores its choice.
    const bool dark = std::string(step.theme) == "dark";
    const json stored = dark ? json(step.theme) : json(nullptr);
    EXPECT_EQ(page.settle("main", "localStorage.getItem('theme')", stored), json({{"ok", stored}}));
    EXPECT_EQ(page.settle("bubble", "document.documentElement.classList.contains('dark')", dark),
              json({{"ok", dark}}))
        << step.theme;
    EXPECT_EQ(page.settle("bubble", bubble_opacity, step.opacity), json({{"ok", step.opacity}})) << step.theme;

    const json point = page.script("main", background_point_script());
    ASSERT_TRUE(point["ok"].is_array()) << point;
    const auto [left, top] = window_origin(window);
    const fs::path png = fs::current_path() / (std::string("pages-theme-") + step.theme + ".png");
    std::string seen;
    // The page repaints a moment after the class changes.
    wait_for(
        [&] {
          seen = desktop.screenshot(png)
                     ? testing::pixel_colour(png, left + point["ok"][0].get<int>(), top + point["ok"][1].get<int>())
                     : "";
          return seen == step.colour;
        },
        15s);
    EXPECT_EQ(seen, step.colour) << step.theme << " at " << point << " of the window at " << left << "," << top;
  }

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The bubble page's debug switches come from its address: a developer opens it with them.
TEST_F(PagesDesktop, TheBubblePageTakesItsDebugSwitchesFromItsAddress) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_EQ(settle(app, "bubble", testing::kPageStarted, true, 40s), json({{"ok", true}})) << app.output();
  const std::string switches =
      "[document.documentElement.classList.contains('bubble-debug-layout'),"
      " document.documentElement.classList.contains('bubble-debug-slowmo'),"
      " document.documentElement.style.getPropertyValue('--bubble-debug-slow-mo')]";
  EXPECT_EQ(script(app, "bubble", switches), json({{"ok", {false, false, ""}}}));

  script(app, "bubble", "(location.search = '?bubbleDebugLayout=%20Yes%20&bubbleSlowMo=2.5', true)");
  EXPECT_EQ(settle(app, "bubble", "!!window.__murmurpadProbe && " + switches, json{true, true, "2.5"}, 40s),
            json({{"ok", {true, true, "2.5"}}}))
      << app.output();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Arabic is written right to left: in both windows the document's language and direction follow
// the language announced, and any other language gives left to right back.
TEST_F(PagesDesktop, ArabicTurnsBothWindowsRightToLeftAndEnglishTurnsThemBack) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(settle(app, "bubble", testing::kPageStarted, true, 30s), json({{"ok", true}})) << app.output();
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
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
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
