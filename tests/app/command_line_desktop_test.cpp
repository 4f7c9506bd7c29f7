// The running application driven from the command line, as a desktop's own key bindings drive
// it: a later start with --start/--stop, --toggle or --cancel reaches the running instance,
// which records the microphone and types the transcript into the focused text field.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/process.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInReply;

// How often `text` occurs in `in`.
std::size_t occurrences(const std::string& in, const std::string& text) {
  std::size_t count = 0;
  for (auto at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

class CommandLineDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession desktop{testing::DesktopOptions{.accessibility_bus = true}};
  testing::PulseSession pulse;
  testing::TempDir scratch;
  testing::HttpStandIn service;
  std::optional<testing::ScopedEnv> groq_url;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  static pid_t active_window_pid() {
    auto found = os::run_process({"xdotool", "getactivewindow", "getwindowpid"});
    if (!found || !found->success()) return -1;
    return static_cast<pid_t>(std::atoi(found->stdout_data.c_str()));
  }

  // The installed program given `option`, as a key binding runs it: its status and its error
  // output.
  static std::pair<int, std::string> command(const std::string& option) {
    os::ProcessOptions bounded;
    bounded.timeout = 30s;
    auto run = os::run_process({testing::kApplication, option}, bounded);
    if (!run) return {-1, run.error()};
    return {run->exit_code.value_or(-1), run->stderr_data};
  }

  // The application with a speech service stand-in that hears `heard`, and the focused target.
  void start(const std::string& heard) {
    service.on("POST", "/openai/v1/audio/transcriptions",
               StandInReply::json(nlohmann::json{{"text", heard}}.dump()));
    groq_url.emplace("MURMURPAD_GROQ_BASE_URL", service.base_url());
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    app.emplace(testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    ASSERT_TRUE(
        testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s, 50ms))
        << app->output();
    target.emplace();
    ASSERT_TRUE(target->focus("view"));
    ASSERT_TRUE(
        testing::eventually([&] { return active_window_pid() == target->pid(); }, 10s, 50ms))
        << "the text target never became the active window";
  }

  std::size_t events(const std::string& name) const {
    return occurrences(app->output(), "event " + name);
  }

  // Runs `begin`, plays `speech` into the microphone, runs `end`.
  void dictate(const testing::TestMicrophone& microphone, const fs::path& speech,
               const std::string& begin, const std::string& end) {
    const std::size_t before = events("recording-started");
    EXPECT_EQ(command(begin), std::make_pair(0, std::string()));
    ASSERT_TRUE(
        testing::eventually([&] { return events("recording-started") > before; }, 10s, 50ms))
        << log_text();
    std::this_thread::sleep_for(300ms);
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(command(end), std::make_pair(0, std::string()));
  }

  std::optional<testing::AppProcess> app;
  std::optional<testing::GtkTextTarget> target;
};

TEST_F(CommandLineDesktop, WithoutARunningInstanceACommandSaysSoAndStartsNothing) {
  for (const std::string option : {"--toggle", "--start", "--stop", "--cancel", "--paste-last"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(command(option),
              std::make_pair(1, std::string("murmurpad: Murmurpad is not running\n")));
  }
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

// A Hold dictation whose press and release are the commands --start and --stop, and a Toggle
// dictation started and stopped by --toggle: the transcript arrives exactly.
TEST_F(CommandLineDesktop, StartAndStopOrTwoTogglesTypeTheTranscript) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  start("the build is done");
  if (HasFatalFailure()) return;
  const struct {
    const char* begin;
    const char* end;
    const char* logged;
  } ways[] = {{"--start", "--stop", "⏹️ Shortcut released: Stopping recording (hold)..."},
              {"--toggle", "--toggle", "🎤 Shortcut pressed: Stopping recording (force)..."}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.begin);
    ASSERT_TRUE(target->set_text("view", ""));
    dictate(microphone, speech, way.begin, way.end);
    EXPECT_TRUE(testing::eventually([&] { return target->text("view") == "the build is done"; },
                                    20s, 100ms))
        << "the text field holds «" << target->text("view").value_or("?") << "»\n"
        << log_text();
    EXPECT_TRUE(logged(way.logged)) << log_text();
    // The stop was a dictation's end, not a cancel of a short press.
    EXPECT_FALSE(logged("silently cancelling")) << log_text();
  }
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

// --cancel acts as Escape: the running dictation ends without a transcript.
TEST_F(CommandLineDesktop, CancelEndsTheRunningDictationWithoutTyping) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  start("never typed");
  if (HasFatalFailure()) return;
  EXPECT_EQ(command("--start"), std::make_pair(0, std::string()));
  ASSERT_TRUE(testing::eventually([&] { return events("recording-started") == 1; }, 10s, 50ms))
      << log_text();
  EXPECT_EQ(command("--cancel"), std::make_pair(0, std::string()));
  EXPECT_TRUE(testing::eventually(
      [&] { return logged("🚫 Escape pressed: Cancelling active session/pipeline"); }, 10s, 50ms))
      << log_text();
  // A stop after the cancel has nothing to transcribe.
  EXPECT_EQ(command("--stop"), std::make_pair(0, std::string()));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(target->text("view"), "");
  for (const testing::RecordedRequest& request : service.requests()) {
    EXPECT_NE(request.path, "/openai/v1/audio/transcriptions");
  }
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

}  // namespace
}  // namespace murmurpad
