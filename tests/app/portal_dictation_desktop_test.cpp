// Whole dictations in KDE Plasma and GNOME sessions without X, the application a native Wayland
// client of the compositor with the desktop portal and its back end:
// - under KWin the recording shortcut is bound through the portal's GlobalShortcuts, and the keys
//   pressed, held and let go of on KWin's keyboard start and stop a dictation (the long press of
//   the default mode, which stops at the release as Hold does);
// - under mutter the desktop asks at start whether the application may type, and the transcript
//   is typed through the portal's RemoteDesktop into a native GTK field.
// A sentence plays into the microphone each time, transcribed by a stand-in service.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "os/process.hpp"
#include "support/accessible_button.hpp"
#include "support/app_process.hpp"
#include "support/atspi_sanitizer_hooks.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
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

// The desktop and its panel's tray (the main window stays hidden).
struct Desktop {
  explicit Desktop(testing::PortalCompositor compositor, bool xwayland = false)
      : session(compositor, xwayland) {}
  testing::PortalDesktop session;
  testing::TrayHostStandIn tray_host;
};

class PortalDictationDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::PulseSession pulse;
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  testing::TempDir scratch;

  testing::HttpStandIn service;
  std::optional<testing::ScopedEnv> groq_url;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  // The speech service stand-in hears `heard`.
  void serve(const std::string& heard) {
    service.on("POST", "/openai/v1/audio/transcriptions",
               StandInReply::json(nlohmann::json{{"text", heard}}.dump()));
    groq_url.emplace("MURMURPAD_GROQ_BASE_URL", service.base_url());
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  }

  // Once `app` records, plays a sentence into the microphone, as soon as the microphone's sound
  // reaches the recording.
  void speak_into_recording(const testing::AppProcess& app) {
    const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
    ASSERT_TRUE(testing::eventually(
        [&] { return app.output().find("event recording-started") != std::string::npos; }, 20s,
        50ms))
        << log_text();
    ASSERT_TRUE(testing::eventually(
        [&] { return logged("first audio-level emit after recording start"); }, 20s, 20ms))
        << log_text();
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
  }
};

TEST_F(PortalDictationDesktop, KwinsShortcutKeysThroughThePortalDriveAHoldDictation) {
  Desktop desktop(testing::PortalCompositor::kwin);
  serve("The build is done");

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  // The desktop has the recording shortcut once the portal answered its binding.
  ASSERT_TRUE(testing::eventually(
      [&] { return logged("⌨️ The desktop binds Control+Option+Space to «"); }, 40s, 50ms))
      << log_text() << app.output() << desktop.session.log();

  testing::KwinKeys hand;
  for (const std::uint32_t key : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE})
    ASSERT_TRUE(hand.press(key));
  speak_into_recording(app);
  if (HasFatalFailure()) return;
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

// Off until the field's window reliably gets the focus: under headless mutter with XWayland, the
// native GTK window opened after the consent dialog stays inactive in about half of the runs.
TEST_F(PortalDictationDesktop, DISABLED_MutterAsksAtStartAndTypesTheTranscriptThroughThePortal) {
  Desktop desktop(testing::PortalCompositor::mutter, true);
  const std::string heard = "The build is done, ship it: 42 (#7) ~ok?";
  serve(heard);

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  // The desktop asks at start whether the application may type: the user shares the keyboard in
  // its dialog.
  ASSERT_TRUE(testing::eventually(
      [&] {
        return testing::tick_accessible_check_box("xdg-desktop-portal-gnome",
                                                  "Allow remote interaction") &&
               testing::press_accessible_button("xdg-desktop-portal-gnome", "Share");
      },
      60s, 100ms))
      << log_text() << desktop.session.log();
  ASSERT_TRUE(testing::eventually(
      [&] { return logged("⌨️ Remote control of the keyboard started"); }, 30s, 50ms))
      << log_text();
  // Then the user goes to a native Wayland field (the application's windows are XWayland's, as
  // in a GNOME session).
  std::optional<testing::ScopedEnv> native;
  native.emplace("GDK_BACKEND", "wayland");
  testing::GtkTextTarget target;
  native.reset();
  ASSERT_TRUE(target.focus("entry"));
  ASSERT_TRUE(testing::eventually([&] { return target.active(); }, 30s, 50ms));

  const auto command = [](const std::string& option) {
    os::ProcessOptions bounded;
    bounded.timeout = 30s;
    auto run = os::run_process({testing::kApplication, option}, bounded);
    return run && run->exit_code == 0;
  };
  ASSERT_TRUE(command("--start"));
  speak_into_recording(app);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(command("--stop"));

  EXPECT_TRUE(
      testing::eventually([&] { return target.text("entry").value_or("") == heard; }, 30s, 50ms))
      << "the field holds «" << target.text("entry").value_or("") << "», its window "
      << (target.active() ? "has" : "lacks") << " the keyboard focus\n"
      << log_text() << desktop.session.log();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace murmurpad
