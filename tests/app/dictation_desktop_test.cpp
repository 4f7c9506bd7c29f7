// A whole dictation through the application: a desktop with a window manager and the
// accessibility bus, a sound server with a microphone, a speech service stand-in on loopback and
// a GTK text field with the focus. The default recording shortcut is held while a sentence plays
// into the microphone; the cleaned transcript arrives in the text field.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/http_stand_in.hpp"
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
  testing::ScopedEnv no_compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};

  // The process of the window manager's active window, or -1.
  static pid_t active_window_pid() {
    auto found = os::run_process({"xdotool", "getactivewindow", "getwindowpid"});
    if (!found || !found->success()) return -1;
    return static_cast<pid_t>(std::atoi(found->stdout_data.c_str()));
  }

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(DictationDesktop, AHeldShortcutTypesTheCleanedTranscriptIntoTheFocusedTextField) {
  pulse.add_output("speakers", "Desk Speakers");
  pulse.set_default_sink("speakers");
  const testing::TestMicrophone microphone = pulse.add_microphone("mic1", "Test Mic One");
  pulse.set_default_source("mic1");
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
  ASSERT_TRUE(testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 30s,
                                  50ms))
      << app.output();

  testing::GtkTextTarget target;
  ASSERT_TRUE(target.focus("view"));
  ASSERT_TRUE(testing::eventually([&] { return active_window_pid() == target.pid(); }, 10s, 50ms))
      << "the text target never became the active window";

  testing::xdotool({"keydown", "ctrl+alt+space"});
  ASSERT_TRUE(testing::eventually(
      [&] { return app.output().find("event recording-started") != std::string::npos; }, 10s,
      50ms))
      << log_text();
  std::this_thread::sleep_for(300ms);
  testing::Playback playback = pulse.play(speech, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  std::this_thread::sleep_for(300ms);
  testing::xdotool({"keyup", "ctrl+alt+space"});

  EXPECT_TRUE(testing::eventually([&] { return target.text("view") == "did the build pass?"; },
                                  20s, 100ms))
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

}  // namespace
}  // namespace murmurpad
