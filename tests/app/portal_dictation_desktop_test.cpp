// A whole dictation in a KDE Plasma session without X: KWin with its desktop portal, the
// application as a native Wayland client, its recording shortcut bound through the portal's
// GlobalShortcuts. The keys pressed, held and let go of on KWin's keyboard start and stop a
// dictation of a sentence played into the microphone (the long press of the default mode, which
// stops at the release as Hold does), transcribed by a stand-in service.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"
#include "support/kwin_keys.hpp"
#include "support/portal_desktop.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/tray_host_stand_in.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInReply;

class PortalDictationDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::PortalDesktop desktop{testing::PortalCompositor::kwin};
  // Plasma's panel tray: the main window stays hidden.
  testing::TrayHostStandIn tray_host;
  testing::PulseSession pulse;
  testing::TempDir scratch;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(PortalDictationDesktop, KwinsShortcutKeysThroughThePortalDriveAHoldDictation) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::json(nlohmann::json{{"text", "The build is done"}}.dump()));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  // The desktop has the recording shortcut once the portal answered its binding.
  ASSERT_TRUE(testing::eventually(
      [&] { return logged("⌨️ The desktop binds Control+Option+Space to «"); }, 40s, 50ms))
      << log_text() << app.output() << desktop.log();

  testing::KwinKeys hand;
  for (const std::uint32_t key : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE})
    ASSERT_TRUE(hand.press(key));
  ASSERT_TRUE(testing::eventually(
      [&] { return app.output().find("event recording-started") != std::string::npos; }, 20s, 50ms))
      << log_text();
  // The sentence plays once the microphone's sound reaches the recording.
  ASSERT_TRUE(testing::eventually(
      [&] { return logged("first audio-level emit after recording start"); }, 20s, 20ms))
      << log_text();
  testing::Playback playback = pulse.play(speech, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  for (const std::uint32_t key : {KEY_SPACE, KEY_LEFTALT, KEY_LEFTCTRL}) {
    ASSERT_TRUE(hand.release(key));
  }
  EXPECT_TRUE(testing::eventually([&] { return logged("⏹️ Shortcut released (Long Press "); },
                                  20s, 50ms))
      << log_text();
  EXPECT_TRUE(testing::eventually([&] { return service.requests().size() == 1; }, 30s, 50ms))
      << log_text();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace murmurpad
