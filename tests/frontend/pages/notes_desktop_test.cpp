// The notes view in the real application on a private desktop, dictating from a test microphone:
// with a realtime model the back end's live text fills the note box and a cancelled recording
// gives back the text from before; "Finish" during a recording waits for its transcription.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/ws_stand_in.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class NotesDesktop : public testing::PageDesktopFixture {
 protected:
  testing::PulseSession pulse;
  testing::WsStandIn realtime;
  testing::ScopedEnv realtime_url{"MURMURPAD_SONIOX_REALTIME_BASE_URL", realtime.http_url()};

  // The session id of the last "recording-started" the back end announced, or "".
  static std::string started_session(testing::AppProcess& app) {
    const std::string out = app.output();
    std::string id;
    const std::regex started(R"(event recording-started (\{[^\n]*\}))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), started); it != std::sregex_iterator(); ++it) {
      const json payload = json::parse((*it)[1].str(), nullptr, false);
      if (payload.is_object() && payload.contains("session_id")) id = payload["session_id"].get<std::string>();
    }
    return id;
  }
};

TEST_F(NotesDesktop, LiveTextFillsTheBoxAndACancelledRecordingRestoresIt) {
  pulse.add_microphone("mic1", "Test Mic");
  pulse.set_default_source("mic1");
  testing::write_file(home.data_dir() / "soniox_api_key.txt", "soniox-test-key\n");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  // Soniox's realtime model streams text while the user speaks.
  ASSERT_EQ(script(app, "main",
                   "window.__murmurpadProbe.call('save_api_provider', {provider: 'soniox'})"
                   ".then(() => window.__murmurpadProbe.call('save_model', {model: 'realtime'}))"
                   ".then((answer) => answer.status)"),
            json({{"ok", "ok"}}))
      << app.output();
  reload_page(app);
  script(app, "main", "(document.querySelector('[data-nav=notes]').click(), true)");
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-view=notes] [data-note-input]')", true),
            json({{"ok", true}}));

  const std::string box = "document.querySelector('[data-note-input]').value";
  script(app, "main",
         "(() => { const box = document.querySelector('[data-note-input]'); box.value = 'Earlier text';"
         " box.dispatchEvent(new Event('input', {bubbles: true})); return true; })()");
  ASSERT_EQ(settle(app, "main", box, "Earlier text"), json({{"ok", "Earlier text"}}));

  script(app, "main", "(document.querySelector('[data-view=notes] [data-record]').click(), true)");
  std::string session;
  ASSERT_TRUE(wait_for(
      [&] {
        session = started_session(app);
        return !session.empty();
      },
      20s))
      << app.output();

  // The live text of this recording follows the earlier text; another session's is ignored.
  emit(app, "transcription-update", {{"session_id", "someone-else"}, {"text", "not mine"}});
  emit(app, "transcription-update", {{"session_id", session}, {"text", "spoken words"}});
  EXPECT_EQ(settle(app, "main", box, "Earlier text spoken words"), json({{"ok", "Earlier text spoken words"}}))
      << app.output();
  emit(app, "transcription-update", {{"session_id", session}, {"text", "spoken words so far"}});
  EXPECT_EQ(settle(app, "main", box, "Earlier text spoken words so far"),
            json({{"ok", "Earlier text spoken words so far"}}));

  // Cancelled: the box shows what it held before the recording.
  emit(app, "recording-stopped", {{"session_id", session}, {"phase", "cancelling"}});
  EXPECT_EQ(settle(app, "main", box, "Earlier text"), json({{"ok", "Earlier text"}}));
  EXPECT_EQ(settle(app, "main", "document.querySelectorAll('[data-note]').length", 0), json({{"ok", 0}}));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// "Finish" while a recording runs stops it, and the note is saved only once the transcription
// has arrived, with its text.
TEST_F(NotesDesktop, FinishDuringARecordingSavesOnceTheTranscriptionArrives) {
  const testing::TestMicrophone mic = pulse.add_microphone("mic1", "Test Mic");
  pulse.set_default_source("mic1");
  testing::HttpStandIn groq;
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", groq.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  // The transcription takes a few seconds to come back.
  groq.on("POST", "/openai/v1/audio/transcriptions",
          testing::StandInReply::streamed({R"({"text":)", R"("Buy oat milk"})"}, 4s));
  groq.on("POST", "/openai/v1/chat/completions",
          testing::StandInReply::json(
              R"({"choices":[{"message":{"role":"assistant","content":"Buy oat milk"}}]})"));
  const auto speech = testing::make_speech(scratch.path(), "buy oat milk and bread please");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  // With a usable key the main window stays hidden at start: the user opens it.
  ASSERT_EQ(script(app, "main", "window.__murmurpadProbe.call('show_main_window', {}).then((a) => a.status)"),
            json({{"ok", "ok"}}));
  script(app, "main", "(document.querySelector('[data-nav=notes]').click(), true)");
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-view=notes] [data-record]')", true),
            json({{"ok", true}}));
  const std::string notes = "[...document.querySelectorAll('[data-note]')].map((n) => n.innerText.trim())";
  ASSERT_EQ(settle(app, "main", notes, json::array()), json({{"ok", json::array()}}));

  script(app, "main", "(document.querySelector('[data-view=notes] [data-record]').click(), true)");
  ASSERT_TRUE(wait_for([&] { return !started_session(app).empty(); }, 20s)) << app.output();
  ASSERT_TRUE(pulse.play(speech, mic.feed_sink).wait());
  script(app, "main", "(document.querySelector('[data-view=notes] [data-finish]').click(), true)");
  ASSERT_TRUE(wait_for([&] { return !groq.requests().empty(); }, 30s)) << app.output();
  EXPECT_EQ(script(app, "main", notes), json({{"ok", json::array()}}));

  EXPECT_EQ(settle(app, "main", notes + ".some((t) => t.includes('Buy oat milk'))", true, 40s), json({{"ok", true}}))
      << script(app, "main", notes).dump() << app.output();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
