// What a new user meets in the main window of the real application on a private desktop with an
// empty HOME: selects drawn in the page's theme, an update check that says when it cannot run,
// local models that say this build cannot run them, long German labels kept inside their boxes,
// and a failed file transcription whose error can be read in the dark theme.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "page_desktop_fixture.hpp"
#include "support/build_paths.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The WCAG contrast ratio of an element's text against the first opaque background behind it.
constexpr const char* kContrastOf =
    "(element) => {"
    " const channels = (colour) => colour.match(/[\\d.]+/g).map(Number);"
    " const linear = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** "
    "2.4; };"
    " const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * "
    "linear(b);"
    " let behind = element;"
    " while (behind && (channels(getComputedStyle(behind).backgroundColor)[3] ?? 1) === 0) behind "
    "= behind.parentElement;"
    " const back = luminance(channels(getComputedStyle(behind ?? document.body).backgroundColor));"
    " const text = luminance(channels(getComputedStyle(element).color));"
    " return Math.round(((Math.max(back, text) + 0.05) / (Math.min(back, text) + 0.05)) * 10) / "
    "10; }";

// The relative luminance (0 dark … 1 light) of a "#rrggbb" colour; -1 when it cannot be read.
double luminance_of(const std::string& colour) {
  unsigned r = 0, g = 0, b = 0;
  if (colour.size() != 7 || std::sscanf(colour.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return -1;
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

class FirstUseDesktop : public testing::PageDesktopFixture {
 protected:
  void onboarded() { testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\""); }

  void click(testing::AppProcess& app, const std::string& selector) {
    ASSERT_EQ(script(app, "main", "(document.querySelector('" + selector + "').click(), true)"),
              json({{"ok", true}}))
        << selector;
  }

  void open_settings(testing::AppProcess& app) {
    click(app, "[data-nav=\"settings\"]");
    ASSERT_EQ(
        settle(app, "main",
               "!!document.querySelector('[data-settings-dialog] [data-shortcut-mode]')", true),
        json({{"ok", true}}))
        << app.output();
  }

  // A pixel of the screen just inside the left edge of the first element matching `selector`,
  // on its middle line, away from its text.
  std::string colour_inside(testing::AppProcess& app, const std::string& selector,
                            const fs::path& png) {
    const json at =
        script(app, "main",
               "window.__murmurpadProbe.call('plugin:window|inner_position', {}).then((r) => {"
               " const box = document.querySelector('" +
                   selector +
                   "').getBoundingClientRect();"
                   " return [Math.round(r.data.x + box.left + 4), Math.round(r.data.y + box.top + "
                   "box.height / 2)]; })");
    EXPECT_TRUE(at.contains("ok") && at["ok"].is_array()) << at;
    if (!at.contains("ok") || !at["ok"].is_array()) return "";
    EXPECT_TRUE(desktop.screenshot(png));
    return testing::pixel_colour(png, at["ok"][0].get<int>(), at["ok"][1].get<int>());
  }
};

// Every select follows the theme: the page says its colour scheme, and the screen shows the
// select dark in the dark theme and light in the light one.
TEST_F(FirstUseDesktop, SelectsAreDrawnInThePagesTheme) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  script(app, "main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  open_settings(app);
  const std::string scheme =
      "getComputedStyle(document.querySelector('[data-shortcut-mode]')).colorScheme";
  struct Case {
    const char* theme;
    bool dark;
  };
  for (const Case c : {Case{"dark", true}, Case{"light", false}}) {
    SCOPED_TRACE(c.theme);
    // The theme button of the page's header, as the user switches it.
    click(app, std::string("[aria-label=\"Switch to ") + c.theme + " mode\"]");
    EXPECT_EQ(settle(app, "main", scheme, c.theme), json({{"ok", c.theme}}));
    std::this_thread::sleep_for(500ms);  // the repaint
    const double light = luminance_of(colour_inside(
        app, "[data-shortcut-mode]", scratch.path() / (std::string(c.theme) + ".png")));
    if (c.dark) {
      EXPECT_GE(light, 0);
      EXPECT_LT(light, 0.4);
    } else {
      EXPECT_GT(light, 0.6);
    }
  }
}

// A build without a release host runs no check, and says so instead of "You're Up to Date".
TEST_F(FirstUseDesktop, AnUpdateCheckThatCannotRunSaysSo) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  open_settings(app);
  click(app, "[data-update-button]");
  EXPECT_EQ(settle(app, "main", "document.querySelector('[data-update-title]')?.textContent ?? ''",
                   "Update Check Unavailable"),
            json({{"ok", "Update Check Unavailable"}}))
      << app.output();
  EXPECT_EQ(
      script(app, "main", "document.querySelector('[data-update-dialog]').dataset.updateDialog"),
      json({{"ok", "error"}}));
  click(app, "[data-update-dialog] button");  // Later
  EXPECT_EQ(settle(app, "main",
                   "document.querySelector('[data-update-button]').dataset.updateButton", "error"),
            json({{"ok", "error"}}));
  EXPECT_EQ(script(app, "main", "document.body.innerText.includes(\"You're Up to Date\")"),
            json({{"ok", false}}));
}

// The onboarding's local card says that this build cannot run local models, and cannot be chosen.
TEST_F(FirstUseDesktop, LocalModelsSayThatThisBuildCannotRunThem) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-onboarding]')?.dataset.onboarding",
                   "choice", 20s),
            json({{"ok", "choice"}}));
  EXPECT_EQ(
      settle(app, "main",
             "document.querySelector('[data-onboarding-card=local] "
             "[data-local-unavailable]')?.textContent.trim()",
             "Not available in this build: local models cannot be downloaded or run yet."),
      json({{"ok", "Not available in this build: local models cannot be downloaded or run yet."}}));
  EXPECT_EQ(
      script(app, "main",
             "!!document.querySelector('[data-onboarding-card=cloud] [data-local-unavailable]')"),
      json({{"ok", false}}));

  // Its button cannot be chosen and names the reason; a click on it leaves the onboarding where
  // it is.
  const std::string local_button = "document.querySelector('[data-onboarding-choice=local]')";
  EXPECT_EQ(script(app, "main", local_button + ".disabled"), json({{"ok", true}}));
  EXPECT_EQ(script(app, "main", local_button + ".getAttribute('aria-describedby')"),
            json({{"ok", "onboarding-local-unavailable"}}));
  EXPECT_EQ(
      script(app, "main", "!!document.querySelector('[data-onboarding-choice=cloud]').disabled"),
      json({{"ok", false}}));
  click(app, "[data-onboarding-choice=local]");
  EXPECT_EQ(script(app, "main", "document.querySelector('[data-onboarding]')?.dataset.onboarding"),
            json({{"ok", "choice"}}))
      << app.output();
}

// The first-use choice shows whether Murmurpad launches at login, as the back end has it, and its
// switch changes that there and then.
TEST_F(FirstUseDesktop, TheFirstUseChoiceShowsLaunchAtLogin) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-onboarding]')?.dataset.onboarding",
                   "choice", 20s),
            json({{"ok", "choice"}}));
  const std::string toggle =
      "document.querySelector('[data-onboarding] [data-setting-switch=auto_start]')";
  const json stored = script(app, "main",
                             "window.__murmurpadProbe.call('get_boolean_setting', {settingName: "
                             "'auto_start'}).then((answer) => answer.data)");
  ASSERT_TRUE(stored.contains("ok") && stored["ok"].is_boolean()) << stored;
  const std::string state = stored["ok"].get<bool>() ? "true" : "false";
  EXPECT_EQ(settle(app, "main", toggle + "?.getAttribute('aria-checked') ?? null", state),
            json({{"ok", state}}));
  EXPECT_EQ(script(app, "main", toggle + ".getAttribute('aria-label')"),
            json({{"ok", "Launch at Login"}}));
  EXPECT_EQ(script(app, "main",
                   toggle + ".closest('[data-setting-row]').textContent.includes('Automatically "
                            "start Murmurpad when you log in')"),
            json({{"ok", true}}));
}

// In German the shortcut table fits the settings dialog with its fixed-action badge whole, and the
// language popover holds its selects.
TEST_F(FirstUseDesktop, GermanLabelsStayInsideTheirBoxes) {
  onboarded();
  testing::write_file(home.data_dir() / "ui_language.txt", "de");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  script(app, "main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  open_settings(app);
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-task-fixed]')?.textContent.trim()",
                   "fest"),
            json({{"ok", "fest"}}));
  const std::string table = "document.querySelector('[data-shortcut-table]')";
  EXPECT_EQ(script(app, "main",
                   "(() => { const t = " + table + "; return t.scrollWidth <= t.clientWidth; })()"),
            json({{"ok", true}}))
      << script(app, "main", "[" + table + ".scrollWidth, " + table + ".clientWidth]");
  EXPECT_EQ(
      script(app, "main",
             "(() => { const t = " + table +
                 ".getBoundingClientRect(); const b = document.querySelector('[data-task-fixed]')"
                 ".getBoundingClientRect(); return b.left >= t.left && b.right <= t.right + 0.5; "
                 "})()"),
      json({{"ok", true}}));
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "shortcuts-de.png"));

  reload_page(app);
  wait_until_ready(app);
  click(app, "[data-language-settings]");
  ASSERT_EQ(
      settle(app, "main",
             "!!document.querySelector('[data-language-panel] [data-target-language]')", true),
      json({{"ok", true}}));
  EXPECT_EQ(
      script(app, "main",
             "(() => { const p = "
             "document.querySelector('[data-language-panel]').getBoundingClientRect();"
             " return [...document.querySelectorAll('[data-language-panel] select')].every((s) => {"
             " const b = s.getBoundingClientRect(); return b.left >= p.left && b.right <= p.right; "
             "}); })()"),
      json({{"ok", true}}));
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "languages-de.png"));
}

// A failed file transcription's error reads clearly on the dark theme's background.
TEST_F(FirstUseDesktop, AFailedFileRowShowsItsErrorReadably) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  const json failed = json::array({{{"id", "failed-1"},
                                    {"fileName", "lecture.mp3"},
                                    {"filePath", (scratch.path() / "lecture.mp3").string()},
                                    {"status", "error"},
                                    {"modelId", "whisper-large-v3"},
                                    {"error", "ffmpeg could not read the file"}}});
  reload_page(
      app,
      "localStorage.setItem('theme', 'dark'), localStorage.setItem('transcribe-file-history', '" +
          failed.dump() + "')");
  click(app, "[data-nav=\"transcribe-file\"]");
  const std::string row = "document.querySelector('[data-task=failed-1] [data-state-text]')";
  ASSERT_EQ(settle(app, "main", "!!" + row, true), json({{"ok", true}})) << app.output();
  EXPECT_EQ(
      script(app, "main", row + ".textContent.trim().startsWith('ffmpeg could not read the file')"),
      json({{"ok", true}}));
  const json contrast = script(app, "main", std::string("(") + kContrastOf + ")(" + row + ")");
  ASSERT_TRUE(contrast.contains("ok") && contrast["ok"].is_number()) << contrast;
  EXPECT_GE(contrast["ok"].get<double>(), 4.5);
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "failed-row.png"));
}

}  // namespace
}  // namespace murmurpad
