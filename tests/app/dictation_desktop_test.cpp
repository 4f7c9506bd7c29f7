// A whole dictation through the application: a desktop with a window manager and the
// accessibility bus, a sound server with a microphone, a speech service stand-in on loopback and
// a GTK text field with the focus. The default recording shortcut is held while a sentence plays
// into the microphone; the cleaned transcript arrives in the text field.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "frontend/pages/page_script_line.hpp"
#include "os/process.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/http_stand_in.hpp"
#include "support/notification_server.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInReply;

// Sample rate, channels and frames of a 16-bit PCM WAV file.
struct WavShape {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::size_t frames = 0;
};

WavShape wav_shape(const std::string& wav) {
  WavShape shape;
  if (wav.size() < 44) return shape;
  std::memcpy(&shape.channels, wav.data() + 22, sizeof shape.channels);
  std::memcpy(&shape.rate, wav.data() + 24, sizeof shape.rate);
  if (shape.channels > 0) shape.frames = (wav.size() - 44) / (2U * shape.channels);
  return shape;
}

class DictationDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop{testing::DesktopOptions{.accessibility_bus = true}};
  testing::PulseSession pulse;
  testing::TempDir scratch;

  // The process of the window manager's active window, or -1.
  static pid_t active_window_pid() {
    auto found = os::run_process({"xdotool", "getactivewindow", "getwindowpid"});
    if (!found || !found->success()) return -1;
    return static_cast<pid_t>(std::atoi(found->stdout_data.c_str()));
  }

  // The held-back block of the bubble page: its text and its buttons' labels, or null.
  static constexpr const char* kPendingBlock =
      "(() => { const p = document.querySelector('[data-pending-output]'); return p ? "
      "{text: p.querySelector('textarea').value, buttons: [...p.querySelectorAll('button')]"
      ".map((b) => b.textContent.trim())} : null; })()";
  // The error line under the bubble's transcript, or null.
  static constexpr const char* kErrorLine =
      "document.querySelector('[data-error]')?.textContent ?? null";

  std::string log_text() const { return testing::daily_log_text(home.path()); }

  // The application, once its screen monitor runs and its bubble page is up.
  std::unique_ptr<testing::AppProcess> start_app() {
    auto app = std::make_unique<testing::AppProcess>(
        testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    EXPECT_TRUE(
        testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s, 50ms))
        << app->output();
    EXPECT_TRUE(testing::eventually(
        [&] { return bubble(*app, "!!document.querySelector('[data-bubble]')") == ok(true); }, 40s,
        100ms));
    return app;
  }

  // The value of an expression of the bubble page, {"ok": value} or {"err": value}.
  nlohmann::json bubble(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++requests_, "bubble", expression);
  }
  static nlohmann::json ok(const nlohmann::json& value) { return nlohmann::json{{"ok", value}}; }

  // Presses the last button of the held-back block ("OK") and waits until the block is gone.
  void acknowledge(testing::AppProcess& app) {
    EXPECT_EQ(bubble(app,
                     "([...document.querySelectorAll('[data-pending-output] button')].at(-1)"
                     ".click(), true)"),
              ok(true));
    EXPECT_TRUE(
        testing::eventually([&] { return bubble(app, kPendingBlock) == ok(nullptr); }, 10s, 100ms));
  }

 private:
  int requests_ = 0;

 protected:
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  // Holds the default recording shortcut while `speech` plays into the microphone, then lets go
  // of it; of `still_held` ("ctrl+alt") the caller lets go.
  void dictate(testing::AppProcess& app, const testing::TestMicrophone& microphone,
               const fs::path& speech, const std::string& still_held = "") {
    const auto starts = [&] {
      const std::string out = app.output();
      std::size_t count = 0;
      for (std::size_t at = out.find("event recording-started"); at != std::string::npos;
           at = out.find("event recording-started", at + 1)) {
        ++count;
      }
      return count;
    };
    const std::size_t before = starts();
    testing::xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(testing::eventually([&] { return starts() > before; }, 10s, 50ms)) << log_text();
    std::this_thread::sleep_for(300ms);
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
    std::this_thread::sleep_for(300ms);
    testing::xdotool({"keyup", still_held.empty() ? "ctrl+alt+space" : "space"});
  }

  // The application with a Groq stand-in that hears `heard`, and the GTK target, focused.
  struct Dictation {
    testing::HttpStandIn service;
    std::optional<testing::ScopedEnv> groq_url;
    std::optional<testing::AppProcess> app;
    std::optional<testing::GtkTextTarget> target;
  };
  void start_dictation(Dictation& dictation, const std::string& heard) {
    const std::string reply = nlohmann::json{{"text", heard}}.dump();
    dictation.service.on("POST", "/openai/v1/audio/transcriptions", StandInReply::json(reply));
    dictation.groq_url.emplace("MURMURPAD_GROQ_BASE_URL", dictation.service.base_url());
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    testing::AppProcess& app = dictation.app.emplace(
        testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    ASSERT_TRUE(
        testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s, 50ms))
        << app.output();
    testing::GtkTextTarget& target = dictation.target.emplace();
    ASSERT_TRUE(target.focus("view"));
    ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms))
        << "the text target never became the active window";
  }
};

TEST_F(DictationDesktop, AHeldShortcutTypesTheCleanedTranscriptIntoTheFocusedTextField) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");
  const testing::Sound sound = testing::read_sound(speech);
  const double speech_seconds = static_cast<double>(sound.samples.size()) / sound.rate;

  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::json(R"({"text":"um did the build pass ?"})"));
  service.on("POST", "/openai/v1/chat/completions",
             StandInReply::json(R"({"choices":[{"message":{"role":"assistant",)"
                                R"("content":"um did the build pass ?"}}]})"));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(
      testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s, 50ms))
      << app.output();

  testing::GtkTextTarget target;
  ASSERT_TRUE(target.focus("view"));
  ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms))
      << "the text target never became the active window";

  dictate(app, microphone, speech);

  EXPECT_TRUE(
      testing::eventually([&] { return target.text("view") == "did the build pass?"; }, 20s, 100ms))
      << "the text field holds «" << target.text("view").value_or("?") << "»\n"
      << log_text();

  std::vector<testing::RecordedRequest> uploads;
  for (const testing::RecordedRequest& request : service.requests()) {
    if (request.path == "/openai/v1/audio/transcriptions") uploads.push_back(request);
  }
  ASSERT_EQ(uploads.size(), 1U);
  const testing::RecordedPart* file = nullptr;
  for (const testing::RecordedPart& part : uploads[0].parts) {
    if (part.name == "file") file = &part;
  }
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "audio.wav");
  const WavShape shape = wav_shape(file->content);
  EXPECT_EQ(shape.rate, 16000U);
  EXPECT_EQ(shape.channels, 1U);
  EXPECT_GE(static_cast<double>(shape.frames) / 16000.0, speech_seconds);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

// The shortcut's Space is let go of first and Ctrl+Alt are still down when the text is typed.
TEST_F(DictationDesktop, ADictationEndedWithCtrlAndAltStillHeldTypesItsExactText) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  Dictation dictation;
  start_dictation(dictation, "the build is done");
  if (HasFatalFailure()) return;

  dictate(*dictation.app, microphone, speech, "ctrl+alt");
  EXPECT_TRUE(testing::eventually(
      [&] { return dictation.target->text("view") == "the build is done"; }, 20s, 100ms))
      << "the text field holds «" << dictation.target->text("view").value_or("?") << "»\n"
      << log_text();
  testing::xdotool({"keyup", "ctrl+alt"});

  dictation.app->signal(SIGTERM);
  EXPECT_EQ(dictation.app->wait(15s), 0);
}

// The user moves on to another application while the dictation is transcribed: its text is typed
// neither there nor into the first one, which no longer has the focus; the bubble holds it back.
TEST_F(DictationDesktop, AFocusMovedToAnotherApplicationBeforeTheAnswerHoldsTheTextBack) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  Dictation dictation;
  start_dictation(dictation, "unused");
  if (HasFatalFailure()) return;
  std::promise<void> moved;
  const std::shared_future<void> answer = moved.get_future().share();
  struct Release {
    std::promise<void>& moved;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) moved.set_value();
    }
    ~Release() { now(); }
  } release{moved};
  dictation.service.on("POST", "/openai/v1/audio/transcriptions",
                       [answer](const testing::RecordedRequest&) {
                         answer.wait();
                         return StandInReply::json(R"({"text":"the build is done"})");
                       });

  dictate(*dictation.app, microphone, speech);
  ASSERT_TRUE(dictation.service.wait_for_requests(1, 20s)) << log_text();
  testing::GtkTextTarget other;
  ASSERT_TRUE(other.focus("view"));
  ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == other.pid(); }, 10s, 50ms))
      << "the second target never became the active window";
  release.now();

  ASSERT_TRUE(testing::eventually(
      [&] {
        const nlohmann::json block = bubble(*dictation.app, kPendingBlock);
        return block.contains("ok") && block["ok"].is_object() &&
               block["ok"]["text"] == "the build is done";
      },
      20s, 100ms))
      << bubble(*dictation.app, kPendingBlock) << "\n"
      << log_text();
  EXPECT_TRUE(logged("since the recording ended")) << log_text();
  EXPECT_EQ(other.text("view"), "");
  EXPECT_EQ(dictation.target->text("view"), "");

  dictation.app->signal(SIGTERM);
  EXPECT_EQ(dictation.app->wait(15s), 0);
}

// The default middle-button shortcut starts a dictation and the click does nothing else: the
// text view under the pointer does not paste the primary selection.
TEST_F(DictationDesktop, AMiddleButtonTriggerClickPastesNothing) {
  pulse.add_microphone("mic1", "Test Mic One");
  pulse.set_default_source("mic1");
  Dictation dictation;
  start_dictation(dictation, "unused");
  if (HasFatalFailure()) return;
  testing::GtkTextTarget& target = *dictation.target;
  ASSERT_TRUE(target.set_text("view", "primary words"));
  ASSERT_TRUE(target.select(0, 7));
  auto window = os::run_process({"xdotool", "getactivewindow"});
  ASSERT_TRUE(window && window->success());
  const std::string id = std::to_string(std::stoul(window->stdout_data));
  testing::xdotool({"mousemove", "--window", id, "300", "100"});

  testing::xdotool({"click", "2"});
  EXPECT_TRUE(testing::eventually(
      [&] { return dictation.app->output().find("event recording-started") != std::string::npos; },
      10s, 50ms))
      << log_text();
  // A paste would have landed by the time the recording runs; give a late one time as well.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(target.text("view"), "primary words");

  dictation.app->signal(SIGTERM);
  EXPECT_EQ(dictation.app->wait(15s), 0);
}

TEST_F(DictationDesktop, ADictationWithoutAKeyShowsTheErrorWithItsSettingsActionUntilDismissed) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");
  std::unique_ptr<testing::AppProcess> app = start_app();
  // No key at all: the user is told that none is set yet, not that it is wrong.
  const nlohmann::json shown =
      ok({{"text", "No API key is set yet. Add the key of your speech service under Models."},
          {"buttons", {"Go to API Settings", "OK"}}});

  dictate(*app, microphone, speech);

  ASSERT_TRUE(testing::eventually([&] { return bubble(*app, kPendingBlock) == shown; }, 20s, 100ms))
      << bubble(*app, kPendingBlock) << "\n"
      << log_text();
  EXPECT_TRUE(logged("Showing persistent error bubble (requires acknowledgment)"));
  EXPECT_FALSE(logged("Failed to show persistent error bubble"));
  // Past the error text's own three seconds it is still there: the user has to answer it.
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(bubble(*app, kPendingBlock), shown) << log_text();

  // "OK" acknowledges it.
  acknowledge(*app);

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

// A key the service refuses is told as such, with the way to the key's settings and a retry,
// until the user answers; a connection that breaks off is told as a network failure.
TEST_F(DictationDesktop, AFailedDictationShowsWhatKindOfFailureItWas) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");
  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::json(R"({"error":{"message":"Invalid API Key",)"
                                R"("type":"invalid_request_error","code":"invalid_api_key"}})",
                                401));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'r'));
  std::unique_ptr<testing::AppProcess> app = start_app();

  dictate(*app, microphone, speech);
  const nlohmann::json refused = ok({{"text", "Invalid API key. Please check in Settings."},
                                     {"buttons", {"Go to API Settings", "Retry", "OK"}}});
  ASSERT_TRUE(
      testing::eventually([&] { return bubble(*app, kPendingBlock) == refused; }, 40s, 100ms))
      << bubble(*app, kPendingBlock) << " " << bubble(*app, kErrorLine) << "\n"
      << log_text();
  acknowledge(*app);

  service.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::broken_off(R"({"text":"did the build pass"})", 4));
  dictate(*app, microphone, speech);
  const nlohmann::json network =
      ok({{"text", "Network connection failed. Please check your network and try again."},
          {"buttons", {"Retry", "OK"}}});
  EXPECT_TRUE(
      testing::eventually([&] { return bubble(*app, kPendingBlock) == network; }, 40s, 50ms))
      << bubble(*app, kPendingBlock) << " " << bubble(*app, kErrorLine) << "\n"
      << log_text();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

// Without a microphone a press of the shortcut cannot start a recording: the bubble says why,
// each time, until the user answers it.
TEST_F(DictationDesktop, AShortcutPressWithoutAMicrophoneShowsWhyNothingRecords) {
  pulse.add_output("speakers", "Desk Speakers");
  pulse.set_default_sink("speakers");
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  std::unique_ptr<testing::AppProcess> app = start_app();

  const nlohmann::json why =
      ok({{"text",
           "Recording could not start: no usable microphone was found. Please check the microphone "
           "connection."},
          {"buttons", {"OK"}}});
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    testing::xdotool({"keydown", "ctrl+alt+space"});
    testing::xdotool({"keyup", "ctrl+alt+space"});
    ASSERT_TRUE(testing::eventually([&] { return bubble(*app, kPendingBlock) == why; }, 20s, 100ms))
        << bubble(*app, kPendingBlock) << "\n"
        << log_text();
    EXPECT_EQ(bubble(*app, "document.querySelector('[data-bubble]').dataset.visible"), ok("true"));
    acknowledge(*app);
  }

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

// The service refuses the 2.0 resource and then the 1.0 one it falls back to: the user is told,
// in a desktop notification, to activate the model in the provider's console.
TEST_F(DictationDesktop, AVolcanoEngineModelThatIsNotActivatedIsNotifiedOnTheDesktop) {
  testing::FakeNotificationServer notifications(false);
  ASSERT_TRUE(notifications.owned());
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");

  testing::HttpStandIn service;
  service.on("POST", "/api/v3/auc/bigmodel/submit",
             StandInReply::text("requested resource not granted: volc.bigasr.auc", 403));
  testing::ScopedEnv volcano_url{"MURMURPAD_VOLCANOENGINE_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "current_provider.txt", "volcanoengine");
  testing::write_file(home.data_dir() / "volcanoengine_api_key.txt",
                      R"({"app_id":"4021","token":"volc-token"})");

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(
      testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s, 50ms))
      << app.output();
  dictate(app, microphone, speech);

  ASSERT_TRUE(testing::eventually([&] { return !notifications.received().empty(); }, 30s, 100ms))
      << log_text();
  const auto [summary, body] = notifications.received().front();
  EXPECT_EQ(summary, "Doubao 1.0 Model Not Activated");
  EXPECT_NE(body.find("requires separate activation in VolcanoEngine console"), std::string::npos)
      << body;
  EXPECT_NE(body.find("Doubao Speech Recognition Model 1.0"), std::string::npos) << body;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

// A dictation the service refuses with a 500 is kept for a retry: the bubble's error offers
// "Retry" beside "OK", the home page shows it with Retry, and a retry whose failure the bubble
// does not show (it is hidden) is told in a desktop notification with the same action. The
// retry that succeeds types the text and records the dictation in the history, and the home page
// lets go of it. Each case names where the user retries, in order; every retry but the last one
// fails as well.
struct RetryCase {
  std::string name;
  std::string language;
  std::vector<std::string> retries;  // "bubble", "home" or "notification"
};

class FailedDictationRetry : public DictationDesktop,
                             public ::testing::WithParamInterface<RetryCase> {
 protected:
  nlohmann::json main_page(testing::AppProcess& app, const std::string& expression) {
    return testing::run_page_script(app, ++main_requests_, "main", expression);
  }

 private:
  int main_requests_ = 100000;
};

struct RetryTexts {
  std::string message;
  std::string retry;
  std::string title;
};

RetryTexts retry_texts(const std::string& language) {
  if (language == "de") {
    return {"Dienst vorübergehend nicht verfügbar. Bitte versuchen Sie es später erneut.",
            "Erneut versuchen", "Diktat fehlgeschlagen"};
  }
  return {"Service temporarily unavailable. Please try again later.", "Retry", "Dictation failed"};
}

TEST_P(FailedDictationRetry, ARetryTypesTheTextAndRecordsItInTheHistory) {
  const RetryCase& c = GetParam();
  const RetryTexts texts = retry_texts(c.language);
  testing::FakeNotificationServer notifications(false);
  ASSERT_TRUE(notifications.owned());
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "did the build pass");
  // The service answers 500 (to the client's own attempts as well) until it is back up.
  std::atomic<bool> service_up{false};
  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions", [&](const testing::RecordedRequest&) {
    if (service_up.load()) return StandInReply::json(R"({"text":"did the build pass"})");
    return StandInReply::json(
        R"({"error":{"message":"Internal Server Error","type":"internal_server_error"}})", 500);
  });
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  if (c.language != "en") testing::write_file(home.data_dir() / "ui_language.txt", c.language);
  std::unique_ptr<testing::AppProcess> app = start_app();
  testing::GtkTextTarget target;
  ASSERT_TRUE(target.focus("view"));
  ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms))
      << "the text target never became the active window";

  dictate(*app, microphone, speech);
  const nlohmann::json shown = ok({{"text", texts.message}, {"buttons", {texts.retry, "OK"}}});
  ASSERT_TRUE(testing::eventually([&] { return bubble(*app, kPendingBlock) == shown; }, 40s, 100ms))
      << bubble(*app, kPendingBlock) << "\n"
      << log_text();
  EXPECT_TRUE(desktop.screenshot(scratch.path() / ("error-bubble-" + c.language + ".png")));
  const std::string card_reason =
      "document.querySelector('[data-failed-dictation] [data-failed-reason]')?.textContent ?? "
      "null";
  EXPECT_TRUE(testing::eventually([&] { return main_page(*app, card_reason) == ok(texts.message); },
                                  20s, 100ms))
      << main_page(*app, card_reason);
  // The notifications of failed dictations (others, the microphone's, may come too).
  const auto failures = [&] {
    std::vector<testing::ReceivedNotification> told;
    for (const testing::ReceivedNotification& n : notifications.notifications()) {
      if (n.summary == texts.title) told.push_back(n);
    }
    return told;
  };
  EXPECT_TRUE(failures().empty()) << "the bubble showed the failure";

  std::size_t notified = 0;
  for (std::size_t step = 0; step < c.retries.size(); ++step) {
    const std::string& where = c.retries[step];
    SCOPED_TRACE(where);
    // The service comes back before the last retry, and only once everything before it failed.
    const auto last_is_due = [&] {
      if (step + 1 == c.retries.size()) service_up.store(true);
    };
    if (where == "bubble") {
      last_is_due();
      EXPECT_EQ(bubble(*app,
                       "([...document.querySelectorAll('[data-pending-output] [data-retry]')]"
                       ".map((b) => b.click()).length)"),
                ok(1));
    } else if (where == "home") {
      if (bubble(*app, kPendingBlock) != ok(nullptr)) acknowledge(*app);
      EXPECT_TRUE(testing::eventually(
          [&] {
            return main_page(*app,
                             "!!document.querySelector('[data-failed-dictation] "
                             "[data-failed-retry]')") == ok(true);
          },
          20s, 100ms));
      last_is_due();
      EXPECT_EQ(main_page(*app,
                          "(document.querySelector('[data-failed-dictation] "
                          "[data-failed-retry]').click(), true)"),
                ok(true));
    } else {
      // The failed retry before it was told here: the bubble was hidden.
      ASSERT_TRUE(testing::eventually([&] { return failures().size() > notified; }, 30s, 100ms))
          << log_text();
      const testing::ReceivedNotification told = failures().back();
      notified = failures().size();
      EXPECT_EQ(told.body, texts.message);
      ASSERT_EQ(told.actions.size(), 1U);
      EXPECT_EQ(told.actions[0].second, texts.retry);
      last_is_due();
      ASSERT_TRUE(notifications.invoke_action(told.id, told.actions[0].first));
    }
  }

  EXPECT_TRUE(
      testing::eventually([&] { return target.text("view") == "did the build pass"; }, 30s, 100ms))
      << "the text field holds «" << target.text("view").value_or("?") << "»\n"
      << log_text();
  const std::string history =
      "window.__MURMURPAD__.invoke('get_history_records', {}).then((records) => records.map("
      "(r) => [r.text, r.session_id, r.audio_path]))";
  nlohmann::json records;
  EXPECT_TRUE(testing::eventually(
      [&] {
        records = main_page(*app, history);
        return records.contains("ok") && records["ok"].size() == 1;
      },
      20s, 100ms))
      << records;
  if (records.contains("ok") && records["ok"].size() == 1) {
    const nlohmann::json& record = records["ok"][0];
    EXPECT_EQ(record[0], "did the build pass");
    ASSERT_TRUE(record[2].is_string()) << record;
    EXPECT_TRUE(fs::exists(record[2].get<std::string>())) << record;
    EXPECT_EQ(fs::path(record[2].get<std::string>()).filename(),
              record[1].get<std::string>() + ".wav");
  }
  EXPECT_TRUE(testing::eventually(
      [&] {
        return main_page(*app, "!!document.querySelector('[data-failed-dictation]')") == ok(false);
      },
      20s, 100ms));
  EXPECT_FALSE(fs::exists(home.data_dir() / "failed_dictation.json"));
  EXPECT_EQ(failures().size(), notified);

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, FailedDictationRetry,
    ::testing::Values(RetryCase{"FromTheBubble", "en", {"bubble"}},
                      RetryCase{"FromTheGermanBubble", "de", {"bubble"}},
                      RetryCase{"FromTheHomePage", "en", {"home"}},
                      RetryCase{
                          "FromTheNotificationAfterAFailedRetry", "en", {"home", "notification"}}),
    [](const ::testing::TestParamInfo<RetryCase>& param) { return param.param.name; });

}  // namespace
}  // namespace murmurpad
