// Whole dictations in a wlroots session: sway (headless) runs the application's windows through
// XWayland, its own key bindings call the command line for the presses and releases of the
// recording keys, a sentence plays into the microphone, and the transcript goes out through the
// virtual keyboard into foot, whose shell copies every byte it reads to a file, or into a native
// Wayland GTK field. The hand holds Ctrl+Alt from the first press until after the text is there,
// as a user's hand on the shortcut does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/gtk_text_target.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/sway_session.hpp"
#include "support/temp_home.hpp"
#include "support/tray_host_stand_in.hpp"
#include "support/wayland_hand.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInReply;

// sway runs as this user, and so do the commands of its bindings.
constexpr unsigned kCompositorUser = 65534;

// Characters the virtual keyboard's first keymap lacks, and some it has.
const std::string kHeard = "Café and Straße 中文 😀 done";

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// Where the text goes: a Wayland application with the focus, and what it holds.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual std::string text() = 0;
};

// foot, its shell reading raw bytes into a file: every byte that arrives is kept.
class FootReceiver final : public Receiver {
 public:
  FootReceiver(const fs::path& scratch, const testing::SwaySession& sway)
      : typed_(scratch / "typed"),
        foot_("/usr/bin/foot", {"sh", "-c", "stty raw -echo; exec cat > " + typed_.string()},
              scratch / "foot.out") {
    ready = testing::eventually([&] { return sway.focused_app() == "foot" && fs::exists(typed_); },
                                30s, 50ms);
  }
  std::string text() override { return testing::read_file(typed_).value_or(""); }
  bool ready = false;

 private:
  fs::path typed_;
  testing::AppProcess foot_;
};

// The entry of a GTK window on the Wayland display, not through XWayland.
class GtkReceiver final : public Receiver {
 public:
  GtkReceiver() {
    {
      // The target alone: the application keeps the environment it started with.
      testing::ScopedEnv backend("GDK_BACKEND", "wayland");
      target_ = std::make_unique<testing::GtkTextTarget>();
    }
    ready = target_->focus("entry");
  }
  std::string text() override { return target_->text("entry").value_or(""); }
  bool ready = false;

 private:
  std::unique_ptr<testing::GtkTextTarget> target_;
};

class WaylandDictationDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    service.on("POST", "/openai/v1/audio/transcriptions",
               StandInReply::json(nlohmann::json{{"text", kHeard}}.dump()));
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  }

  // The bindings' commands start in sway's environment: they are told the bus, quoted, as a
  // comma separates sway's commands.
  std::string command(const std::string& option) const {
    return "exec sh -c 'DBUS_SESSION_BUS_ADDRESS=" + desktop.bus_address() + " exec " +
           testing::kApplication + " " + option + "'";
  }

  // Hold on Ctrl+Alt+Space, Toggle on Ctrl+Alt+T.
  std::vector<std::string> bindings() const {
    return {"bindsym --no-repeat Ctrl+Alt+space " + command("--start"),
            "bindsym --release Ctrl+Alt+space " + command("--stop"),
            "bindsym --no-repeat Ctrl+Alt+t " + command("--toggle")};
  }

  void start_app() {
    app.emplace(testing::kAppTestHost, std::vector<std::string>{}, scratch.path() / "app.out");
    ASSERT_TRUE(
        testing::eventually([&] { return logged("✅ Screen monitor initialized"); }, 40s, 50ms))
        << app->output();
  }

  bool recording() const {
    return app->output().find("event recording-started") != std::string::npos;
  }

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  testing::TempHome home;
  // The session bus and the accessibility bus; the X server here stays unused, as sway's
  // XWayland takes DISPLAY.
  testing::DesktopSession desktop{testing::DesktopOptions{
      .window_manager = false, .accessibility_bus = true, .bus_users = {kCompositorUser}}};
  // A panel's tray (waybar's, say): the main window stays hidden and the target keeps the focus.
  testing::TrayHostStandIn tray_host;
  testing::PulseSession pulse;
  testing::TempDir scratch;
  testing::HttpStandIn service;
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};
  std::optional<testing::AppProcess> app;
};

TEST_F(WaylandDictationDesktop,
       SwaysBindingsDriveDictationsThatTypeTheirExactTextWhileCtrlAltStayHeld) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  testing::SwaySession sway(testing::SwayOptions{.xwayland = true, .config = bindings()});
  start_app();
  if (HasFatalFailure()) return;

  struct Case {
    const char* name;
    const char* key;  // with Ctrl+Alt
    bool hold;
    bool terminal;
  };
  const Case cases[] = {
      {"hold into foot", "space", true, true},
      {"toggle into foot", "t", false, true},
      {"hold into a GTK field", "space", true, false},
      {"toggle into a GTK field", "t", false, false},
  };
  int round = 0;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const fs::path folder = scratch.path() / std::to_string(++round);
    fs::create_directories(folder);
    std::unique_ptr<Receiver> receiver;
    if (entry.terminal) {
      auto foot = std::make_unique<FootReceiver>(folder, sway);
      ASSERT_TRUE(foot->ready);
      receiver = std::move(foot);
    } else {
      auto field = std::make_unique<GtkReceiver>();
      ASSERT_TRUE(field->ready);
      receiver = std::move(field);
    }
    const std::size_t dictations_before = count_of(app->output(), "event recording-started");

    testing::WaylandHand hand(folder / "hand.out");
    ASSERT_TRUE(hand.press("ctrl") && hand.press("alt"));
    ASSERT_TRUE(entry.hold ? hand.press(entry.key) : hand.tap(entry.key));
    ASSERT_TRUE(testing::eventually(
        [&] { return count_of(app->output(), "event recording-started") > dictations_before; }, 20s,
        50ms))
        << log_text();
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
    // The end of the speech is heard before the keys end the recording.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(entry.hold ? hand.release(entry.key) : hand.tap(entry.key));

    EXPECT_TRUE(testing::eventually([&] { return receiver->text() == kHeard; }, 30s, 100ms))
        << "arrived «" << receiver->text() << "»\n"
        << log_text();
    if (entry.terminal) {
      // Ctrl+Alt are still the hand's: its next key reaches foot with them, as Alt's Escape and
      // Ctrl+A.
      ASSERT_TRUE(hand.tap("a"));
      EXPECT_TRUE(
          testing::eventually([&] { return receiver->text() == kHeard + "\x1b\x01"; }, 10s, 50ms))
          << "arrived «" << receiver->text() << "»";
    }
  }
  EXPECT_TRUE(logged("⏹️ Shortcut released: Stopping recording (hold)...")) << log_text();

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

}  // namespace
}  // namespace murmurpad
