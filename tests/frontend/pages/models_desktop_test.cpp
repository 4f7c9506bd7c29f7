// The dictation models page in the real application on a private desktop with an empty HOME:
// the real-time filter, a Volcano Engine app id refused before anything is sent, and local
// models that this build cannot download, offered disabled with the reason. Reached through the
// main page's sidebar.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "page_script_line.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class ModelsDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;

  // The value of a main-window expression, {"ok": value} or {"err": value}.
  json page(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "main", expression);
  }

  // Waits until the expression answers `expected`; answers its last value.
  json until(testing::AppProcess& app, const std::string& expression, const json& expected,
             std::chrono::milliseconds bound = 15s) {
    json last;
    testing::eventually([&] { return (last = page(app, expression)) == json{{"ok", expected}}; }, bound, 100ms);
    return last;
  }

  static json ok(const json& value) { return json{{"ok", value}}; }

 private:
  int requests_ = 0;
};

TEST_F(ModelsDesktop, FiltersCredentialsAndLocalModelsOfTheModelsPage) {
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-page=main]')", true, 40s), ok(true)) << app.output();
  ASSERT_EQ(page(app, "!!document.querySelector('[data-nav=\"models\"]')"), ok(true)) << app.output();
  page(app, "(document.querySelector('[data-nav=\"models\"]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-view=models] [data-card=groq]')", true), ok(true));

  // AssemblyAI streams, but has no real-time model to offer the filter: its card goes.
  page(app, "(document.querySelector('[data-filter=realtime]').click(), true)");
  EXPECT_EQ(until(app, "!!document.querySelector('[data-card=soniox]') && !document.querySelector('[data-card=assemblyai]')", true),
            ok(true));
  EXPECT_EQ(page(app, "document.querySelector('[data-filter=realtime]').textContent.trim()"), ok("Real-time"));
  page(app, "(document.querySelector('[data-filter=all]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-card=assemblyai]')", true), ok(true));
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "models.png"));
  EXPECT_GT(testing::non_background_share(scratch.path() / "models.png"), 0.05);

  // An app id with letters is refused on the page; no key file is written.
  page(app, "(document.querySelector('[data-card=volcanoengine] [data-row]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-key-panel=volcanoengine]')", true), ok(true));
  page(app,
       "(() => { const set = (field, value) => { const input = document.querySelector(`[data-key-panel=volcanoengine] "
       "[data-field=${field}]`); input.value = value; input.dispatchEvent(new Event('input')); };"
       " set('app-id', '12ab'); set('token', 'a-long-enough-token');"
       " document.querySelector('[data-key-panel=volcanoengine] [data-action=test-and-save]').click(); return true; })()");
  EXPECT_EQ(until(app, "document.querySelector('[data-key-panel=volcanoengine] [data-key-status]')?.textContent",
                  "❌ App ID should contain only numbers"),
            ok("❌ App ID should contain only numbers"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "volcanoengine_api_key.txt"));

  // A local model that is not downloaded neither opens nor becomes active by a row click.
  page(app, "(document.querySelector('[data-card=\"whisper-cpp-turbo\"] [data-row]').click(), true)");
  EXPECT_EQ(until(app, "document.querySelector('[data-card=\"whisper-cpp-turbo\"]').dataset.expanded", "false"), ok("false"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "current_provider.txt") &&
               testing::read_file(home.data_dir() / "current_provider.txt").value_or("") == "local");

  // This build has no local runtime: no local model can be downloaded, and each says why. A
  // click on the disabled Download does nothing (an enabled one opens the card at once).
  const std::string reason =
      "Not available in this build: local models cannot be downloaded or run yet.";
  const std::string downloads =
      "[...document.querySelectorAll('[data-card-kind=local] [data-action=download]')]";
  EXPECT_EQ(
      until(app, downloads + ".length > 2 && " + downloads + ".every((b) => b.disabled)", true),
      ok(true))
      << page(app, downloads + ".map((b) => b.disabled)");
  EXPECT_EQ(page(app,
                 "(() => { const b = document.querySelector('[data-card=\"paraformer-en\"] "
                 "[data-action=download]');"
                 " return document.getElementById(b.getAttribute('aria-describedby'))?.textContent "
                 "?? null; })()"),
            ok(reason));
  page(app,
       "(document.querySelector('[data-card=\"paraformer-en\"] [data-action=download]').click(), "
       "true)");
  EXPECT_EQ(page(app, "document.querySelector('[data-card=\"paraformer-en\"]').dataset.expanded"),
            ok("false"));
  // The group of variants opens on a row click: its panel says why instead of offering Download.
  page(app,
       "(document.querySelector('[data-card=\"funasr-nano-group\"] [data-row]').click(), true)");
  EXPECT_EQ(until(app,
                  "document.querySelector('[data-card=\"funasr-nano-group\"] [data-panel] "
                  "[data-local-unavailable]')?.textContent",
                  reason),
            ok(reason));
  EXPECT_EQ(page(app,
                 "!!document.querySelector('[data-card=\"funasr-nano-group\"] [data-panel] "
                 "[data-action=download], "
                 "[data-card=\"funasr-nano-group\"] [data-panel] [data-action=retry]')"),
            ok(false));
  EXPECT_TRUE(desktop.screenshot(scratch.path() / "models-local-unavailable.png"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "current_provider.txt") &&
               testing::read_file(home.data_dir() / "current_provider.txt").value_or("") ==
                   "local");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// "Test" of a model opens its dialog; a dictation made with the shortcut meanwhile shows its
// transcript there, and so does a second test in the reopened dialog that hears the same words.
TEST_F(ModelsDesktop, TheTestDialogShowsTheTranscriptOfATestDictation) {
  testing::PulseSession pulse;
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");
  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions",
             testing::StandInReply::json(R"({"text":"did the build pass"})"));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-page=main]')", true, 40s), ok(true))
      << app.output();
  page(app, "(document.querySelector('[data-nav=\"models\"]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-card=groq] [data-action=test]')", true),
            ok(true));
  page(app, "(document.querySelector('[data-card=groq] [data-action=test]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-model-test] [data-waiting]')", true),
            ok(true));

  const auto dictate = [&] {
    const std::size_t before = app.output().size();
    testing::xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(testing::eventually(
        [&] { return app.output().find("event recording-started", before) != std::string::npos; },
        10s, 50ms));
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
    testing::xdotool({"keyup", "ctrl+alt+space"});
  };
  const std::string text = "document.querySelector('[data-model-test] [data-field=test-text]').value";
  dictate();
  EXPECT_EQ(until(app, text, "did the build pass", 30s), ok("did the build pass"))
      << testing::daily_log_text(home.path());
  EXPECT_EQ(page(app, "!!document.querySelector('[data-model-test] [data-waiting]')"), ok(false));

  // Opened again, the dialog starts empty; a second test that hears the same words shows them.
  page(app, "(document.querySelector('[data-model-test-close]').click(), true)");
  ASSERT_EQ(until(app, "!!document.querySelector('[data-model-test]')", false), ok(false));
  page(app, "(document.querySelector('[data-card=groq] [data-action=test]').click(), true)");
  ASSERT_EQ(until(app, text, ""), ok(""));
  dictate();
  EXPECT_EQ(until(app, text, "did the build pass", 30s), ok("did the build pass"))
      << testing::daily_log_text(home.path());
  std::string sent;
  for (const testing::RecordedRequest& request : service.requests()) {
    sent += request.method + " " + request.path + "\n";
  }
  EXPECT_EQ(std::ranges::count(service.requests(), std::string("/openai/v1/audio/transcriptions"),
                               &testing::RecordedRequest::path),
            2)
      << sent;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
