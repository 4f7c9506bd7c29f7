// The main window's dialogs and the onboarding overlay driven with the keyboard alone, as xdotool
// types into the real application: the focus moves into a dialog when it opens, Tab and Shift+Tab
// keep it inside, Escape closes the top dialog only, and the focus goes back to the button that
// opened it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "main_window_fixture.hpp"
#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DialogsKeyboardDesktop : public testing::MainWindowFixture {
 protected:
  // Whether the focused element lies inside the element `selector` names.
  static std::string focus_inside(const std::string& selector) {
    return "!!document.activeElement?.closest(" + json(selector).dump() + ")";
  }

  // Presses `key` once and waits until the page has seen it let go. The keyboard goes to the
  // window that has the focus, which the window manager gives the main window after a click in
  // its own time: the key waits for the page to have it.
  static void press(testing::PageDriver& page, const std::string& key) {
    ASSERT_EQ(page.settle("main", "document.hasFocus()", true), json({{"ok", true}}))
        << "the main window does not have the keyboard for " << key;
    page.script(
        "main",
        "(window.__released = 0, window.__countsReleases || (addEventListener('keyup', () =>"
        " window.__released++, true), window.__countsReleases = true))");
    testing::xdotool({"key", "--clearmodifiers", key});
    ASSERT_EQ(page.settle("main", "window.__released > 0", true), json({{"ok", true}})) << key;
  }

  // Walks the focus with Tab past the end of the dialog `selector` and back with Shift+Tab:
  // after every press the focus is still inside it.
  static void tab_stays_inside(testing::PageDriver& page, const std::string& selector) {
    const json count = page.script("main", "document.querySelector(" + json(selector).dump() +
                                               ").querySelectorAll('button:not([disabled]), "
                                               "select:not([disabled]), input:not([disabled]),"
                                               " textarea:not([disabled]), a[href]').length");
    ASSERT_TRUE(count["ok"].is_number()) << count;
    const int presses = count["ok"].get<int>() + 2;
    for (const char* key : {"Tab", "shift+Tab"}) {
      for (int i = 0; i < presses; ++i) {
        // A key the page never saw fails the test here, not once for every key left to press.
        ASSERT_NO_FATAL_FAILURE(press(page, key));
        ASSERT_EQ(page.script("main", focus_inside(selector)), json({{"ok", true}}))
            << key << " press " << i + 1 << " left " << selector << " for "
            << page.script("main", "document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing'");
      }
    }
  }

  // Clicks `opener` with the pointer, so that it has the focus as the dialog opens.
  static void open_with(testing::PageDriver& page, const std::string& opener,
                        const std::string& dialog) {
    page.click(opener);
    ASSERT_EQ(page.settle("main", "!!document.querySelector(" + json(dialog).dump() + ")", true),
              json({{"ok", true}}))
        << dialog;
    EXPECT_EQ(page.settle("main", focus_inside(dialog), true), json({{"ok", true}}))
        << dialog << " took no focus";
  }

  static void expect_focus_back_on(testing::PageDriver& page, const std::string& opener) {
    EXPECT_EQ(
        page.settle(
            "main",
            "document.activeElement === document.querySelector(" + json(opener).dump() + ")", true),
        json({{"ok", true}}))
        << "the focus did not return to " << opener << " but went to "
        << page.script("main", "document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing'");
  }
};

TEST_F(DialogsKeyboardDesktop, SettingsAndTheUpdateDialogAboveIt) {
  testing::HttpStandIn releases;
  testing::StandInReply manifest = testing::StandInReply::json(
      json{{"version", "9.9.9"},
           {"notes", "Faster start"},
           {"platforms", {{"linux-x86_64", {{"url", "https://dl.example.test/M.AppImage"}}}}}}
          .dump());
  manifest.headers.emplace_back("Access-Control-Allow-Origin", "*");
  releases.on("GET", "/releases/latest-linux.stable.json", manifest);
  releases.on("GET", "/releases/latest-linux.nightly.json", manifest);
  testing::ScopedEnv release_host{"MURMURPAD_UPDATE_MANIFEST_BASE_URL",
                                  releases.base_url() + "/releases"};
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);

  const std::string settings = "[data-settings-dialog] [role=dialog]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-nav=settings]", settings));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, settings));

  const std::string update = "[data-update-dialog]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-update-button]", update));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, update));

  // Escape closes the update dialog and leaves the settings open beneath it.
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-update-dialog]')", false),
            json({{"ok", false}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-settings-dialog]')"),
            json({{"ok", true}}));
  expect_focus_back_on(page, "[data-update-button]");

  // The microphone dialog over the settings closes alone too.
  ASSERT_NO_FATAL_FAILURE(
      open_with(page, "[data-input-device]", "[data-device-dialog] [role=dialog]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-device-dialog] [role=dialog]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-device-dialog]')", false),
            json({{"ok", false}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-settings-dialog]')"),
            json({{"ok", true}}));
  expect_focus_back_on(page, "[data-input-device]");

  // A second Escape closes the settings.
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-settings-dialog]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, "[data-nav=settings]");
  stop(app);
}

TEST_F(DialogsKeyboardDesktop,
       TheStatisticsSnapshotAndTheModelTestLeaveByEscapeOrTheirCloseButton) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);

  ASSERT_EQ(page.settle("main", "!!document.querySelector('[data-stats-pill]:not([disabled])')",
                        true, 20s),
            json({{"ok", true}}));
  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-stats-pill]", "[data-snapshot]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-snapshot]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-snapshot]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, "[data-stats-pill]");

  ASSERT_NO_FATAL_FAILURE(open_with(page, "[data-stats-pill]", "[data-snapshot]"));
  page.click("[data-snapshot-close]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-snapshot]')", false),
            json({{"ok", false}}));

  page.click("[data-nav=models]");
  const std::string test = "[data-card=groq] [data-action=test]";
  ASSERT_NO_FATAL_FAILURE(open_with(page, test, "[data-model-test]"));
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, "[data-model-test]"));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-model-test]')", false),
            json({{"ok", false}}));
  expect_focus_back_on(page, test);

  ASSERT_NO_FATAL_FAILURE(open_with(page, test, "[data-model-test]"));
  page.click("[data-model-test-close]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-model-test]')", false),
            json({{"ok", false}}));
  stop(app);
}

// The first start's choice has to be made: the overlay keeps the focus and Escape does not leave
// it.
TEST_F(DialogsKeyboardDesktop, TheOnboardingOverlayKeepsTheFocus) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  const std::string overlay = "[data-onboarding=choice]";
  ASSERT_EQ(page.settle("main", "!!document.querySelector('" + overlay + "')", true, 20s),
            json({{"ok", true}}))
      << app.output();
  EXPECT_EQ(page.script("main", "document.querySelector('" + overlay + "').getAttribute('role')"),
            json({{"ok", "dialog"}}));
  EXPECT_EQ(page.settle("main", focus_inside(overlay), true), json({{"ok", true}}));
  // The pointer rests on the overlay's heading so that the window has the keyboard.
  page.click(overlay + " h1");
  ASSERT_NO_FATAL_FAILURE(tab_stays_inside(page, overlay));
  ASSERT_NO_FATAL_FAILURE(press(page, "Escape"));
  EXPECT_EQ(page.script("main",
                        "!!document.querySelector('" + overlay + "') && " + focus_inside(overlay)),
            json({{"ok", true}}));
  stop(app);
}

}  // namespace
}  // namespace murmurpad
