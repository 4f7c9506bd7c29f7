// The main window's frame and page state in the real application on a private desktop: the
// sidebar, the language popover and the help menu clicked with xdotool, the back end's events
// about silent recordings and navigation, the first start's choice of dictation engine, and the
// page's report that it settled.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "main_window_fixture.hpp"
#include "page_driver.hpp"
#include "plugins/default_handler_probe.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Records the page-internal events the main page dispatches, in order.
constexpr const char* kRecordPageEvents =
    "(window.__pageEvents = [], ['open-device-settings', 'focus-api-key', "
    "'focus-local-models']"
    ".forEach((name) => window.addEventListener(name, () => window.__pageEvents.push(name))), "
    "true)";

using MainPageDesktop = testing::MainWindowFixture;

std::string lines_of(const fs::path& file) {
  return testing::read_file(file).value_or("");
}

// The number of lines of `text` that hold both `first` and `second`.
std::size_t count_lines(const std::string& text, const std::string& first,
                        const std::string& second) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) ++count;
  }
  return count;
}

TEST_F(MainPageDesktop, SidebarLanguagePopoverAndHelpMenu) {
  plugins::testing::DefaultHandlerProbe probe{home.path()};
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);

  EXPECT_EQ(page.script("main",
                        "[...document.querySelectorAll('[data-nav]')].map((b) => b.dataset.nav + "
                        "':' + b.textContent.trim())"),
            json({{"ok",
                   {"home:Home", "vocabulary:Vocabulary", "styles:Styles",
                    "transcribe-file:Transcribe File", "notes:Notes", "models:Dictation Models",
                    "settings:Settings", "help:Help"}}}));

  // Each entry shows its view and marks itself current; Settings leaves the view as it is.
  for (const char* view : {"vocabulary", "styles", "transcribe-file", "notes", "models", "home"}) {
    page.click(std::string("[data-nav=\"") + view + "\"]");
    EXPECT_EQ(page.settle("main",
                          std::string("!!document.querySelector('[data-view=\"") + view +
                              "\"]') && document.querySelector('[aria-current=page]').dataset.nav",
                          view),
              json({{"ok", view}}));
  }
  page.click("[data-nav=settings]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-settings-dialog]')", true),
            json({{"ok", true}}));
  EXPECT_EQ(
      page.settle("main", "document.querySelector('[aria-current=page]').dataset.nav", "home"),
      json({{"ok", "home"}}));
  page.click("[data-settings-close]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-settings-dialog]')", false),
            json({{"ok", false}}));

  // The language popover offers the sixteen translation targets, "Disabled" first.
  page.click("[data-language-settings]");
  EXPECT_EQ(
      page.settle(
          "main",
          "document.querySelectorAll('[data-target-language] option:not([disabled])').length", 16),
      json({{"ok", 16}}));
  EXPECT_EQ(
      page.script(
          "main",
          "document.querySelector('[data-target-language] option:not([disabled])').textContent"),
      json({{"ok", "Disabled"}}));
  page.click("[data-nav=home]");
  EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-language-panel]')", false),
            json({{"ok", false}}));

  // Every help entry opens its https address in the default browser and closes the menu.
  std::string expected;
  for (const auto& [entry, url] :
       {std::pair{"website", "https://murmurpad.app/"},
        std::pair{"github", "https://github.com/murmurpad/murmurpad/releases"},
        std::pair{"feedback", "https://murmurpad.app/feedback"},
        std::pair{"bug", "https://github.com/murmurpad/murmurpad/issues"},
        std::pair{"discord", "https://discord.gg/murmurpad"}}) {
    page.click("[data-nav=help]");
    page.click(std::string("[data-help-entry=\"") + entry + "\"]");
    expected += std::string(url) + "\n";
    EXPECT_TRUE(
        testing::eventually([&] { return lines_of(probe.output()) == expected; }, 10s, 100ms))
        << entry << ": " << lines_of(probe.output());
    EXPECT_EQ(page.settle("main", "!!document.querySelector('[data-help-menu]')", false),
              json({{"ok", false}}));
  }

  const fs::path png = scratch.path() / "main-page.png";
  ASSERT_TRUE(desktop.screenshot(png));
  EXPECT_GT(testing::non_background_share(png), 0.01);
  stop(app);
}

TEST_F(MainPageDesktop, SilentRecordingsAndNavigationEvents) {
  onboarded();
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  wait_for_frame(app, page);
  ASSERT_EQ(page.script("main", kRecordPageEvents), json({{"ok", true}}));

  // Without a usable microphone the user is told about the permission, not about the device.
  page.emit("recording_silent", {{"permission", "no_device"},
                                 {"device", "USB Mic"},
                                 {"duration_secs", 2.0},
                                 {"max_amplitude", 0.0}});
  EXPECT_EQ(page.settle("main",
                        "document.body.innerText.includes('Microphone access is not granted. Allow "
                        "it in Data & Privacy.')",
                        true),
            json({{"ok", true}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-device-hint]')"),
            json({{"ok", false}}));
  EXPECT_EQ(
      page.settle("main", "document.body.innerText.includes('Microphone access is not granted')",
                  false, 10s),
      json({{"ok", false}}));

  // With the permission the hint names the device; "Adjust Device" opens the device order.
  page.emit("recording_silent", {{"permission", "granted"},
                                 {"device", "USB Mic"},
                                 {"duration_secs", 2.0},
                                 {"max_amplitude", 0.0}});
  EXPECT_EQ(page.settle("main",
                        "document.querySelector('[data-device-hint]')?.innerText.includes('"
                        "No sound came from USB Mic. The device order may need adjusting.')",
                        true),
            json({{"ok", true}}));
  page.click("[data-device-hint-adjust]");
  EXPECT_EQ(page.settle("main", "window.__pageEvents.join()", "open-device-settings"),
            json({{"ok", "open-device-settings"}}));
  EXPECT_EQ(page.script("main", "!!document.querySelector('[data-device-hint]')"),
            json({{"ok", false}}));

  // The request for the API settings opens the key field of the dictating provider.
  page.emit("navigate-to-settings", "open_api_settings");
  EXPECT_EQ(page.settle(
                "main",
                "!!document.querySelector('[data-key-panel] [data-field=api-key]') && "
                "window.__pageEvents.join()",
                "open-device-settings,focus-api-key"),
            json({{"ok", "open-device-settings,focus-api-key"}}));
  page.emit("navigate-to-settings", "open_model_settings");
  EXPECT_EQ(
      page.settle("main",
                  "!!document.querySelector('[data-view=models]') && window.__pageEvents.at(-1)",
                  "focus-local-models"),
      json({{"ok", "focus-local-models"}}));
  stop(app);
}

// This build runs no local models: the onboarding's local card cannot be chosen and says why;
// the cloud card is chosen once.
TEST_F(MainPageDesktop, FirstStartOffersTheLocalModelsOnlyWhenTheyCanRun) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  page.wait_until_ready();
  ASSERT_EQ(page.settle("main", "document.querySelector('[data-onboarding]')?.dataset.onboarding",
                        "choice", 30s),
            json({{"ok", "choice"}}))
      << app.output();
  EXPECT_EQ(page.script("main", "document.querySelector('[data-onboarding] h1').textContent"),
            json({{"ok", "Choose how Murmurpad runs"}}));
  EXPECT_EQ(page.settle("main",
                        "(() => { const b = document.querySelector('[data-onboarding-choice=local]');"
                        " return b.disabled && document.getElementById("
                        "b.getAttribute('aria-describedby'))?.textContent.trim(); })()",
                        "Not available in this build: local models cannot be downloaded or run yet.",
                        20s),
            json({{"ok", "Not available in this build: local models cannot be downloaded or run yet."}}));

  page.click("[data-onboarding-choice=local]", 2);
  page.click("[data-onboarding-choice=cloud]", 2);
  EXPECT_EQ(page.settle("main",
                        "!document.querySelector('[data-onboarding]') && "
                        "!!document.querySelector('[data-view=models]')",
                        true, 20s),
            json({{"ok", true}}))
      << app.output();
  EXPECT_EQ(testing::read_file(home.data_dir() / "onboarding_choice.json"), "\"Cloud\"");
  EXPECT_EQ(count_lines(testing::daily_log_text(home.path()), "span_name=complete_onboarding_choice",
                        "Switching transcription provider to: local"),
            0u);
  stop(app);
}

// The log tells when the main page settled, once: its onboarding is on the page by then, and
// only then does the bubble's page start to load.
TEST_F(MainPageDesktop, TheLogTellsOnceWhenTheMainPageSettled) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  testing::PageDriver page(app);
  constexpr const char* kSettled = "Page of window main settled";
  ASSERT_TRUE(testing::eventually(
      [&] { return testing::daily_log_text(home.path()).find(kSettled) != std::string::npos; }, 60s,
      50ms))
      << app.output();
  EXPECT_EQ(page.script("main", "document.querySelector('[data-onboarding]')?.dataset.onboarding"),
            json({{"ok", "choice"}}));
  EXPECT_EQ(count_lines(testing::daily_log_text(home.path()), kSettled, "murmurpad::shell"), 1u);
  EXPECT_EQ(page.settle("bubble", "document.querySelector('[data-bubble]') !== null", true),
            json({{"ok", true}}));
  const std::string log = testing::daily_log_text(home.path());
  const std::size_t loading = log.find("Loading the page of window bubble: the main page settled");
  ASSERT_NE(loading, std::string::npos) << log;
  EXPECT_LT(log.find(kSettled), loading);
  stop(app);
}

}  // namespace
}  // namespace murmurpad
