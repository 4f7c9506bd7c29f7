// The home view in the real application on a private desktop: statistics read from a prepared
// user_stats.json, the literary goal in two languages, the achievement dot and its
// acknowledgement with the confetti, and sharing through the clipboard and the browser.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "page_desktop_fixture.hpp"
#include "page_script_line.hpp"
#include "plugins/default_handler_probe.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus_service.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::file_uri;
using testing::xdotool;

using testing::wait_for;

// The view reads the figures of the input language ("auto": the last detected one, English).
std::string stats_file(std::uint64_t characters) {
  const std::string total = std::to_string(characters);
  return "{\"total_characters\": " + total +
         R"(, "total_recordings": 10, "first_use_date": "2026-12-01T00:00:00Z",
  "last_use_date": "2026-12-02T00:00:00Z", "daily_streak": 1, "daily_streak_days": 3,
  "weekly_streak": 1, "average_cpm": 120.4, "total_minutes_saved": 75.0, "daily_usage": [],
  "last_detected_language": "en", "language_stats": {"en": {"total_characters": )" +
         total + R"(, "total_recordings": 10, "average_cpm": 120.4, "total_minutes_saved": 75.0}},
  "share_stats": {"total_shares": 0, "daily_shares": 0, "weekly_shares": 0}})";
}

std::string clipboard() {
  std::string out;
  if (FILE* pipe = ::popen("xclip -o -selection clipboard 2>/dev/null", "r")) {
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class HomeDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;

  std::filesystem::path stats_path() const { return home.data_dir() / "user_stats.json"; }

  json script(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "main", expression);
  }

  void emit(testing::AppProcess& app, const std::string& event, const json& payload) {
    const std::string id = std::to_string(++requests_);
    app.send_line(id + " emit " + event + " " + payload.dump());
    ASSERT_TRUE(wait_for(
        [&] { return app.output().find("answer " + id + " done") != std::string::npos; }, 10s));
  }

  json settle(testing::AppProcess& app, const std::string& expression, const json& expected,
              std::chrono::milliseconds bound = 15s) {
    json last;
    wait_for(
        [&] {
          last = script(app, expression);
          return last == json{{"ok", expected}};
        },
        bound);
    return last;
  }

  // The main page shows the home view with its statistics.
  bool open_home(testing::AppProcess& app) {
    EXPECT_EQ(settle(app, "!!document.querySelector('[data-page=main]')", true, 40s),
              json({{"ok", true}}))
        << app.output();
    script(app, "(document.querySelector('[data-nav=home]')?.click(), true)");
    return settle(app, "!!document.querySelector('[data-stats-pill]')", true, 20s) ==
           json{{"ok", true}};
  }

  static std::string text_of(const std::string& selector) {
    return "document.querySelector('" + selector + "')?.textContent?.trim() ?? null";
  }

  // Adds dictations through the back end (`texts`: a page expression for their texts) and
  // reloads the page, which reads the history at its start, back on the home view.
  void add_dictations_and_reload(testing::AppProcess& app, const std::string& texts, int count) {
    const std::string add =
        "Promise.all((" + texts +
        ").map((text) => window.__murmurpadProbe.call('add_test_history_record',"
        " {text, durationMs: 1500, language: 'en', model: 'whisper-large-v3'})))"
        ".then((answers) => answers.filter((a) => a.status === 'ok').length)";
    ASSERT_EQ(script(app, add), json({{"ok", count}})) << app.output();
    // The marker set before the reload tells the old document from the new one.
    script(app, "(window.__reloading = true, location.reload(), true)");
    ASSERT_EQ(settle(app, "!window.__reloading", true, 40s), json({{"ok", true}})) << app.output();
    ASSERT_TRUE(open_home(app)) << app.output();
  }

  // Opens the history's settings panel above the list.
  void open_history_settings(testing::AppProcess& app) {
    script(app, "(document.querySelector('[data-open-history-settings]').click(), true)");
    ASSERT_EQ(settle(app, "!!document.querySelector('[data-history-settings]')", true),
              json({{"ok", true}}));
  }

 private:
  int requests_ = 0;
};

TEST_F(HomeDesktop, GoalsInTwoLanguagesAndAShareThroughClipboardAndBrowser) {
  plugins::testing::DefaultHandlerProbe probe(home.path());
  testing::write_file(stats_path(), stats_file(10'000));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();

  EXPECT_EQ(settle(app, text_of("[data-goal-name]"), "\"War and Peace\""),
            json({{"ok", "\"War and Peace\""}}));
  EXPECT_EQ(script(app, "document.querySelector('[data-goal-bar]').dataset.goalBar"),
            json({{"ok", "1"}}));
  EXPECT_EQ(script(app, "!!document.querySelector('[data-pending-dot]')"), json({{"ok", false}}));

  // The snapshot's share button: caption and figures on the clipboard, X in the browser, one
  // share counted in the file.
  script(app, "(document.querySelector('[data-stats-pill]').click(), true)");
  ASSERT_EQ(settle(app, "!!document.querySelector('[data-share=x]')", true), json({{"ok", true}}));
  EXPECT_EQ(script(app, text_of("[data-literary-comparison]")),
            json({{"ok", "You've written 14 Shakespeare sonnets!"}}));
  script(app, "(document.querySelector('[data-share=x]').click(), true)");
  const std::string expected =
      "I'm typing insanely fast with Murmurpad! #Murmurpad\n10.0K characters · 120 CPM";
  EXPECT_TRUE(wait_for([&] { return clipboard() == expected; }, 15s))
      << "clipboard: " << clipboard();
  EXPECT_TRUE(wait_for(
      [&] {
        return testing::read_file(probe.output()).value_or("").find("https://x.com/") !=
               std::string::npos;
      },
      15s))
      << app.output();
  EXPECT_TRUE(wait_for(
      [&] {
        const json stats =
            json::parse(testing::read_file(stats_path()).value_or("{}"), nullptr, false);
        return stats.is_object() && stats["share_stats"]["total_shares"] == 1;
      },
      15s))
      << testing::read_file(stats_path()).value_or("");

  // In simplified Chinese the goal is the first novel of the Chinese table.
  script(app,
         "(document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})), "
         "true)");
  emit(app, "ui-language-changed", {{"language", "zh-Hans"}});
  EXPECT_EQ(settle(app, text_of("[data-goal-name]"), "《围城》"), json({{"ok", "《围城》"}}));
  EXPECT_EQ(script(app, "document.querySelector('[data-goal-bar]').dataset.goalBar"),
            json({{"ok", "6"}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

TEST_F(HomeDesktop, APendingAchievementShowsTheDotAndOpeningTheSnapshotAcknowledgesIt) {
  testing::write_file(stats_path(), stats_file(182'000));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();

  EXPECT_EQ(settle(app, "!!document.querySelector('[data-pending-dot]')", true),
            json({{"ok", true}}))
      << app.output();
  script(app, "(document.querySelector('[data-stats-pill]').click(), true)");
  EXPECT_EQ(
      settle(app, text_of("[data-literary-comparison]"), "You've completed \"The Great Gatsby\"!"),
      json({{"ok", "You've completed \"The Great Gatsby\"!"}}));
  // The confetti draws on its own canvas above the page.
  EXPECT_EQ(settle(app,
                   "[...document.querySelectorAll('body > canvas')].some((c) => c.style.zIndex === "
                   "'2147483647')",
                   true),
            json({{"ok", true}}));
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-pending-dot]')", false),
            json({{"ok", false}}));
  EXPECT_TRUE(wait_for(
      [&] {
        const json stats =
            json::parse(testing::read_file(stats_path()).value_or("{}"), nullptr, false);
        if (!stats.is_object()) return false;
        const json& state = stats["achievements"];
        return state["pending_notifications"].empty() &&
               state["last_viewed_ids"] == json::array({"milestone_classic_story"});
      },
      15s))
      << testing::read_file(stats_path()).value_or("");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// 45 dictations: the list shows the first 40, the next page when its end comes into view, and a
// search filters them only once typing has paused.
TEST_F(HomeDesktop, HistoryPagesOnScrollingAndSearchesAfterAPause) {
  testing::write_file(stats_path(), stats_file(1'200));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();
  add_dictations_and_reload(
      app, "Array.from({length: 45}, (_, i) => `entry ${String(i).padStart(2, '0')} of the day`)",
      45);
  if (HasFatalFailure()) return;

  const std::string rows = "document.querySelectorAll('[data-record]').length";
  EXPECT_EQ(settle(app, rows, 40), json({{"ok", 40}})) << app.output();
  script(app, "(document.querySelector('[data-history-end]').scrollIntoView(), true)");
  EXPECT_EQ(settle(app, rows, 45), json({{"ok", 45}}));

  script(app, "(document.querySelector('[data-open-search]').click(), true)");
  const std::string type =
      "(() => { const field = document.querySelector('[data-history-search=inline]'); field.value "
      "= 'ENTRY 07';"
      " field.dispatchEvent(new Event('input', {bubbles: true})); return "
      "document.querySelectorAll('[data-record]').length; })()";
  EXPECT_EQ(script(app, type), json({{"ok", 45}}));
  EXPECT_EQ(settle(app, rows, 1, 5s), json({{"ok", 1}}));
  EXPECT_EQ(script(app, text_of("[data-record-text]")), json({{"ok", "entry 07 of the day"}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// An unlocked achievement's toast leaves by itself after 12 seconds and acknowledges nothing: the
// pill keeps its dot.
TEST_F(HomeDesktop, TheAchievementToastHidesItselfAfterTwelveSeconds) {
  testing::write_file(stats_path(), stats_file(1'200));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();
  const std::string stats_before = testing::read_file(stats_path()).value_or("");
  const std::string toast = "!!document.querySelector('[data-achievement-toast]')";
  ASSERT_EQ(script(app, toast), json({{"ok", false}}));
  const auto sent = std::chrono::steady_clock::now();
  emit(app, "achievements-unlocked",
       {{"ids", {"milestone_classic_story"}}, {"totalCharacters", 1200}});
  ASSERT_EQ(settle(app, toast, true), json({{"ok", true}})) << app.output();
  EXPECT_EQ(settle(app, "!!document.querySelector('[data-pending-dot]')", true),
            json({{"ok", true}}));

  // Shown at least 12 s after the event was sent, gone soon after.
  std::this_thread::sleep_until(sent + 9s);
  EXPECT_EQ(script(app, toast), json({{"ok", true}}));
  EXPECT_EQ(settle(app, toast, false, 30s), json({{"ok", false}}));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 12s);
  EXPECT_EQ(script(app, "!!document.querySelector('[data-pending-dot]')"), json({{"ok", true}}));
  EXPECT_EQ(testing::read_file(stats_path()).value_or(""), stats_before);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// With the history's maximum lowered to 50, 55 dictations load as 40 and then as 50, and the list
// asks for nothing more.
TEST_F(HomeDesktop, TheHistoryMaximumBoundsTheLoadedPages) {
  testing::write_file(stats_path(), stats_file(1'200));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();
  add_dictations_and_reload(app, "Array.from({length: 55}, (_, i) => `note ${i}`)", 55);
  if (HasFatalFailure()) return;
  const std::string rows = "document.querySelectorAll('[data-record]').length";
  ASSERT_EQ(settle(app, rows, 40), json({{"ok", 40}})) << app.output();

  open_history_settings(app);
  script(app,
         "(() => { const field = document.querySelector('[data-setting=max_records]'); field.value "
         "= '50';"
         " field.dispatchEvent(new Event('input', {bubbles: true}));"
         " document.querySelector('[data-save-settings]').click(); return true; })()");
  EXPECT_TRUE(wait_for(
      [&] {
        const json stored = json::parse(
            testing::read_file(home.data_dir() / "history_settings.json").value_or("{}"), nullptr,
            false);
        return stored.is_object() && stored.value("max_records", 0) == 50;
      },
      15s))
      << testing::read_file(home.data_dir() / "history_settings.json").value_or("(no file)");

  const std::string scroll =
      "(document.querySelector('[data-history-end]').scrollIntoView(), true)";
  script(app, scroll);
  EXPECT_EQ(settle(app, rows, 50), json({{"ok", 50}}));
  // The end in view again asks for no further page.
  script(app, "(document.querySelector('[data-record]').scrollIntoView(), true)");
  script(app, scroll);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(script(app, rows), json({{"ok", 50}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// Stands in for the desktop's file manager on the test's session bus and keeps the items of each
// ShowItems call.
class FileManagerStandIn {
 public:
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  bool owned() { return service_.owned(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> shown_;
  testing::FakeBusService service_{
      "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
      "</method></interface></node>",
      [this](const std::string&, GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariantIter* items = nullptr;
        const gchar* startup_id = nullptr;
        g_variant_get(parameters, "(as&s)", &items, &startup_id);
        const gchar* uri = nullptr;
        {
          std::lock_guard lock(mutex_);
          while (g_variant_iter_next(items, "&s", &uri)) shown_.emplace_back(uri);
        }
        g_variant_iter_free(items);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      }};
};

// Exporting the history as text: the save dialog proposes a time-stamped name, the user types a
// path of their own, the file holds the dictations and the file manager shows it.
TEST_F(HomeDesktop, HistoryExportWritesTheChosenFileAndRevealsIt) {
  FileManagerStandIn file_manager;
  ASSERT_TRUE(file_manager.owned());
  testing::write_file(stats_path(), stats_file(1'200));
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(open_home(app)) << app.output();
  add_dictations_and_reload(app, "['first exported line', 'second exported line']", 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(settle(app, "document.querySelectorAll('[data-record]').length", 2), json({{"ok", 2}}));

  open_history_settings(app);
  script(app, "(document.querySelector('[data-export-menu]').click(), true)");
  ASSERT_EQ(settle(app, "!!document.querySelector('[data-export=txt]')", true),
            json({{"ok", true}}));
  script(app, "(document.querySelector('[data-export=txt]').click(), true)");

  // The dialog's name field holds the proposal; the user copies it, then types a path instead.
  const fs::path chosen = scratch.path() / "exported history.txt";
  xdotool(
      {"search", "--sync", "--onlyvisible", "--name", "^Save File$", "windowactivate", "--sync"});
  std::string proposed;
  wait_for(
      [&] {
        xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
        proposed = clipboard();
        return proposed.starts_with("Murmurpad_");
      },
      15s);
  EXPECT_TRUE(std::regex_match(proposed, std::regex(R"(Murmurpad_\d{8}_\d{6}\.txt)"))) << proposed;
  xdotool({"key", "--clearmodifiers", "ctrl+a"});
  xdotool({"type", "--delay", "20", chosen.string()});
  xdotool({"key", "Return"});

  EXPECT_TRUE(wait_for(
      [&] {
        const std::string text = testing::read_file(chosen).value_or("");
        return text.find("first exported line") != std::string::npos &&
               text.find("second exported line") != std::string::npos;
      },
      20s))
      << testing::read_file(chosen).value_or("(no file)") << app.output();
  const std::vector<std::string> expected = {file_uri(chosen)};
  EXPECT_TRUE(wait_for([&] { return file_manager.shown() == expected; }, 15s))
      << (file_manager.shown().empty() ? "(nothing shown)" : file_manager.shown().front());

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// A dictation that failed in an earlier run is still offered at the next start, in the interface
// language of that start: the home view shows why it failed, when and how long it was, with
// Retry and Discard. Discard lets go of it and of its recording.
TEST_F(HomeDesktop, AFailedDictationKeptFromAnEarlierRunShowsInEachLanguageUntilDiscarded) {
  const std::string session = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
  const fs::path audio = home.data_dir() / "audio_history" / (session + ".wav");
  testing::write_file(audio, "RIFF");
  testing::write_file(home.data_dir() / "failed_dictation.json",
                      R"({"session_id": ")" + session +
                          R"(", "duration_ms": 2300, "language": "auto",
  "failed_at": 1797600000000, "reason": "error.server", "details": ""})");
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  struct Shown {
    std::string language;
    std::string title;
    std::string reason;
    std::string length;
    std::vector<std::string> buttons;
  };
  const std::vector<Shown> table = {
      {"en",
       "Your last dictation could not be transcribed",
       "Service temporarily unavailable. Please try again later.",
       "2.3 s recording",
       {"Discard", "Retry"}},
      {"de",
       "Ihr letztes Diktat konnte nicht transkribiert werden",
       "Dienst vorübergehend nicht verfügbar. Bitte versuchen Sie es später erneut.",
       "2,3 s Aufnahme",
       {"Verwerfen", "Erneut versuchen"}},
  };
  for (const Shown& shown : table) {
    SCOPED_TRACE(shown.language);
    testing::write_file(home.data_dir() / "ui_language.txt", shown.language);
    testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / (shown.language + ".out"));
    ASSERT_TRUE(open_home(app)) << app.output();
    const std::string card =
        "(() => { const c = document.querySelector('[data-failed-dictation]'); return c ? {title: "
        "c.querySelector('p').textContent.trim(), reason: c.querySelector('[data-failed-reason]')"
        ".textContent.trim(), meta: c.querySelector('[data-failed-meta]').textContent.trim(), "
        "buttons: [...c.querySelectorAll('button')].map((b) => b.textContent.trim())} : null; })()";
    json seen;
    EXPECT_TRUE(wait_for(
        [&] {
          seen = script(app, card);
          return seen.contains("ok") && seen["ok"].is_object() &&
                 seen["ok"]["reason"] == shown.reason && seen["ok"]["title"] == shown.title;
        },
        20s))
        << seen;
    if (seen.contains("ok") && seen["ok"].is_object()) {
      EXPECT_NE(seen["ok"]["meta"].get<std::string>().find(shown.length), std::string::npos)
          << seen;
      EXPECT_EQ(seen["ok"]["buttons"], json(shown.buttons));
    }
    EXPECT_TRUE(
        desktop.screenshot(scratch.path() / ("failed-dictation-" + shown.language + ".png")));
    if (&shown == &table.back()) {
      script(app,
             "(document.querySelector('[data-failed-dictation] [data-failed-discard]').click(), "
             "true)");
      EXPECT_EQ(settle(app, "!!document.querySelector('[data-failed-dictation]')", false),
                json({{"ok", false}}));
      EXPECT_TRUE(wait_for([&] { return !fs::exists(audio); }, 10s));
      EXPECT_FALSE(fs::exists(home.data_dir() / "failed_dictation.json"));
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.output();
  }
}

}  // namespace
}  // namespace murmurpad
