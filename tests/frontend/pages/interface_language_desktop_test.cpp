// What the pages show in the stored interface language, in the real application on a private
// desktop: the built-in styles' prompts in the style editor, the times of the history, the file
// view's refusal of a file no service takes, and the statistics snapshot before any dictation.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Any Han character: the seeded prompts are Chinese ones.
constexpr const char* kHasHan = "/\\p{Script=Han}/u";

class InterfaceLanguageDesktop : public testing::PageDesktopFixture {
 protected:
  // A key is stored, so the first-use choice stays out of the way.
  InterfaceLanguageDesktop() {
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  }

  void start_in(testing::AppProcess& app) {
    wait_until_ready(app);
    script(app, "main", "window.__murmurpadProbe.call('plugin:window|show', {})");
  }

  bool open_view(testing::AppProcess& app, const std::string& view) {
    const std::string button = "document.querySelector('[data-nav=\"" + view + "\"]')";
    if (settle(app, "main", "!!" + button, true, 20s) != json({{"ok", true}})) return false;
    script(app, "main", "(" + button + ".click(), true)");
    return settle(app, "main", "!!document.querySelector('[data-view=\"" + view + "\"]')", true) ==
           json({{"ok", true}});
  }
};

// The style editor of a built-in style shows its prompt in the interface language, the same text
// the back end gives as the style's default for that language, so the editor offers no reset.
TEST_F(InterfaceLanguageDesktop, TheStyleEditorShowsABuiltInPromptInTheInterfaceLanguage) {
  for (const char* language : {"en", "de", "ar"}) {
    SCOPED_TRACE(language);
    testing::write_file(home.data_dir() / "ui_language.txt", language);
    testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
    start_in(app);
    ASSERT_TRUE(open_view(app, "styles")) << app.output();
    ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-style-card] [data-style-edit]')",
                     true, 20s),
              json({{"ok", true}}));
    const json style = script(app, "main",
                              "(() => { const edit = document.querySelector('[data-style-card] "
                              "[data-style-edit]'); edit.click();"
                              " return edit.closest('[data-style-card]').dataset.styleCard; })()");
    ASSERT_TRUE(style.contains("ok") && style["ok"].is_string()) << style;
    const std::string shown = "(document.querySelector('#style-prompt')?.textContent.trim() ?? '')";
    ASSERT_TRUE(wait_for(
        [&] {
          return script(app, "main", shown + ".length > 200") == json({{"ok", true}});
        },
        20s))
        << script(app, "main", shown);
    EXPECT_EQ(script(app, "main", std::string(kHasHan) + ".test(" + shown + ")"),
              json({{"ok", false}}))
        << script(app, "main", shown);
    const json expected = script(
        app, "main",
        "window.__murmurpadProbe.call('get_style_default_prompt', {styleId: " + style["ok"].dump() +
            ", uiLanguage: " + json(language).dump() + "}).then((answer) => answer.data.trim())");
    ASSERT_TRUE(expected.contains("ok")) << expected;
    EXPECT_EQ(script(app, "main", shown), expected);
    EXPECT_EQ(script(app, "main", "!!document.querySelector('[data-reset-prompt]')"),
              json({{"ok", false}}));
    // For a person to look at.
    desktop.screenshot(fs::current_path() / (std::string("style-editor-") + language + ".png"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.output();
  }
}

// In German the history tells the time of day on the 24-hour clock, and a file of a format no
// service takes fails in German words.
TEST_F(InterfaceLanguageDesktop, GermanTimesAndTheFileRefusalAreGerman) {
  testing::write_file(home.data_dir() / "ui_language.txt", "de");
  const fs::path text = scratch.path() / "readme.txt";
  testing::write_file(text, "not media");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  start_in(app);
  const json added = script(app, "main",
                            "window.__murmurpadProbe.call('add_test_history_record', {text: "
                            "'Guten Tag', durationMs: 1500, language: 'de', model: 'whisper'})");
  ASSERT_EQ(added["ok"]["status"], "ok") << added;
  reload_page(app);
  ASSERT_TRUE(open_view(app, "home")) << app.output();
  const std::string time =
      "(document.querySelector('[data-record-time]')?.textContent.trim() ?? '')";
  ASSERT_TRUE(wait_for(
      [&] {
        return script(app, "main", time + " !== ''") == json({{"ok", true}});
      },
      20s))
      << script(app, "main", "document.querySelector('[data-record]')?.outerHTML ?? 'no record'");
  EXPECT_EQ(script(app, "main", "/^\\d{1,2}:\\d{2}$/.test(" + time + ")"), json({{"ok", true}}))
      << script(app, "main", time);
  desktop.screenshot(fs::current_path() / "history-de.png");

  // A task stored while it ran starts again after a reload: this one names a text file.
  reload_page(app,
              "localStorage.setItem('transcribe-file-history', JSON.stringify([{id: "
              "'task_1_text', fileName: 'readme.txt', filePath: " +
                  json(text.string()).dump() +
                  ", status: 'processing', modelId: 'groq:whisper-large-v3'}]))");
  ASSERT_TRUE(open_view(app, "transcribe-file")) << app.output();
  const std::string refusal =
      "(document.querySelector('[data-task][data-status=error] [data-state-text]')?.textContent ?? "
      "'')";
  EXPECT_EQ(
      settle(app, "main", refusal + ".trim().startsWith('Nicht unterstütztes Dateiformat: .txt ')",
             true, 20s),
      json({{"ok", true}}))
      << script(app, "main", refusal);
  desktop.screenshot(fs::current_path() / "file-refusal-de.png");
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Before the first dictation the English snapshot says so in English.
TEST_F(InterfaceLanguageDesktop, TheEnglishSnapshotBeforeAnyDictationIsEnglish) {
  testing::write_file(home.data_dir() / "ui_language.txt", "en");
  testing::write_file(home.data_dir() / "user_stats.json", R"({"total_characters": 0,
  "total_recordings": 0, "first_use_date": "2026-12-01T00:00:00Z",
  "last_use_date": "2026-12-01T00:00:00Z", "daily_streak": 0, "daily_streak_days": 0,
  "weekly_streak": 0, "average_cpm": 0.0, "total_minutes_saved": 0.0, "daily_usage": [],
  "last_detected_language": "en", "language_stats": {},
  "share_stats": {"total_shares": 0, "daily_shares": 0, "weekly_shares": 0}})");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  start_in(app);
  ASSERT_TRUE(open_view(app, "home")) << app.output();
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-stats-pill]')", true, 20s),
            json({{"ok", true}}));
  script(app, "main", "(document.querySelector('[data-stats-pill]').click(), true)");
  EXPECT_EQ(settle(app, "main",
                   "document.querySelector('[data-literary-comparison]')?.textContent.trim() ?? ''",
                   "Start dictating and watch your progress!"),
            json({{"ok", "Start dictating and watch your progress!"}}));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
