// A whole dictation in a wlroots session: sway (headless) runs the application's windows through
// XWayland, its own key bindings call the command line for the press and the release of the
// recording keys, a sentence plays into the microphone, and the transcript is typed through the
// virtual keyboard into foot, whose shell copies every byte it reads to a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
#include "support/tray_host_stand_in.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInReply;

// sway runs as this user, and so do the commands of its bindings.
constexpr unsigned kCompositorUser = 65534;

class WaylandDictationDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  // The session bus and the accessibility bus; the X server here stays unused, as sway's
  // XWayland takes DISPLAY.
  testing::DesktopSession desktop{testing::DesktopOptions{
      .window_manager = false, .accessibility_bus = true, .bus_users = {kCompositorUser}}};
  // A panel's tray (waybar's, say): the main window stays hidden and the terminal keeps the focus.
  testing::TrayHostStandIn tray_host;
  testing::PulseSession pulse;
  testing::TempDir scratch;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
};

TEST_F(WaylandDictationDesktop, SwaysBindingsDriveAHoldDictationThatTypesItsExactTextIntoFoot) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  const std::string heard = "Café and Straße 中文 😀 done";
  testing::HttpStandIn service;
  service.on("POST", "/openai/v1/audio/transcriptions",
             StandInReply::json(nlohmann::json{{"text", heard}}.dump()));
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

  // The bindings' commands start in sway's environment: they are told the bus, quoted, as a
  // comma separates sway's commands.
  const auto command = [&](const std::string& option) {
    return "exec sh -c 'DBUS_SESSION_BUS_ADDRESS=" + desktop.bus_address() + " exec " +
           testing::kApplication + " " + option + "'";
  };
  testing::SwaySession sway(
      testing::SwayOptions{.xwayland = true,
                           .config = {"bindsym --no-repeat Ctrl+Alt+space " + command("--start"),
                                      "bindsym --release Ctrl+Alt+space " + command("--stop")}});

  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  ASSERT_TRUE(
      testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 40s, 50ms))
      << app.output();

  const fs::path typed = scratch.path() / "typed";
  testing::AppProcess foot("/usr/bin/foot",
                           {"sh", "-c", "stty raw -echo; exec cat > " + typed.string()},
                           scratch.path() / "foot.out");
  ASSERT_TRUE(testing::eventually([&] { return sway.focused_app() == "foot" && fs::exists(typed); },
                                  30s, 50ms))
      << foot.output();

  // The hand holds Ctrl+Alt+Space until it is ended; the compositor then lets the keys go.
  testing::AppProcess hand("/usr/bin/wtype",
                           {"-M", "ctrl", "-M", "alt", "-P", "space", "-s", "600000"},
                           scratch.path() / "wtype.out");
  ASSERT_TRUE(testing::eventually(
      [&] { return app.output().find("event recording-started") != std::string::npos; }, 20s, 50ms))
      << log_text();
  // The bubble floats over foot: sway tiles neither it nor any other window of ours.
  EXPECT_TRUE(testing::eventually(
      [&] { return sway.window_layout("Murmurpad - Recording") == "floating"; }, 10s, 50ms))
      << "the bubble is laid out as «" << sway.window_layout("Murmurpad - Recording") << "»";
  testing::Playback playback = pulse.play(speech, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  std::this_thread::sleep_for(300ms);
  hand.signal(SIGTERM);
  EXPECT_EQ(hand.wait(10s), 128 + SIGTERM);

  EXPECT_TRUE(testing::eventually([&] { return testing::read_file(typed).value_or("") == heard; },
                                  30s, 100ms))
      << "foot read «" << testing::read_file(typed).value_or("") << "»\n"
      << log_text();
  EXPECT_TRUE(logged("⏹️ Shortcut released: Stopping recording (hold)...")) << log_text();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace murmurpad
