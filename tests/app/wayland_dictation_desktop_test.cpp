// Whole dictations in a wlroots session: sway (headless) runs the application's windows through
// XWayland, its own key bindings call the command line for the presses and releases of the
// recording keys, a sentence plays into the microphone, and the transcript goes out through the
// virtual keyboard into foot, whose shell copies every byte it reads to a file, or into a native
// Wayland GTK field. The hand holds Ctrl+Alt from the first press until after the text is there,
// as a user's hand on the shortcut does.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/pages/page_script_line.hpp"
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

// The app_id of the GTK target's window on the Wayland display: its program's name.
constexpr const char* kGtkAppId = "gtk_text_target";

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
  testing::GtkTextTarget& target() { return *target_; }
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

  // A dictation of `speech`: the hand, with Ctrl+Alt already down, holds `key` (or taps it twice
  // for a Toggle) around the speech.
  void dictate(testing::WaylandHand& hand, const std::string& key, bool hold,
               const testing::TestMicrophone& microphone, const fs::path& speech,
               const std::function<void()>& while_recording = {}) {
    const std::size_t dictations_before = count_of(app->output(), "event recording-started");
    ASSERT_TRUE(hold ? hand.press(key) : hand.tap(key));
    ASSERT_TRUE(testing::eventually(
        [&] { return count_of(app->output(), "event recording-started") > dictations_before; }, 20s,
        50ms))
        << log_text();
    if (while_recording) while_recording();
    testing::Playback playback = pulse.play(speech, microphone.feed_sink);
    ASSERT_TRUE(playback.wait());
    // The end of the speech is heard before the keys end the recording.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(hold ? hand.release(key) : hand.tap(key));
  }

  // The recording bubble floats over the focused window and draws its pill: a screenshot of its
  // place on the output holds the pill's colours, not one flat colour.
  void look_at_bubble(const testing::SwaySession& sway, const fs::path& folder) {
    const std::string title = "Murmurpad - Recording";
    EXPECT_TRUE(
        testing::eventually([&] { return sway.window_layout(title) == "floating"; }, 10s, 50ms))
        << "the bubble is laid out as «" << sway.window_layout(title) << "»";
    const auto rect = sway.window_rect(title);
    ASSERT_TRUE(rect && (*rect)[2] > 0 && (*rect)[3] > 0);
    const fs::path shot = folder / "bubble.png";
    std::size_t colours = 0;
    // The bubble's page paints shortly after the window maps.
    EXPECT_TRUE(testing::eventually(
        [&] {
          colours = distinct_colours(shot, *rect, sway);
          return colours >= 16;
        },
        10s, 100ms))
        << "the bubble's place shows " << colours << " colours; screenshot " << shot;
  }

  static std::size_t distinct_colours(const fs::path& shot, const std::array<int, 4>& rect,
                                      const testing::SwaySession& sway) {
    if (!sway.screenshot(shot)) return 0;
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    if (image == nullptr) {
      g_clear_error(&error);
      return 0;
    }
    std::set<std::uint32_t> seen;
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guint8* pixels = gdk_pixbuf_read_pixels(image);
    const int right = std::min(rect[0] + rect[2], gdk_pixbuf_get_width(image));
    const int bottom = std::min(rect[1] + rect[3], gdk_pixbuf_get_height(image));
    for (int y = std::max(rect[1], 0); y < bottom; ++y) {
      for (int x = std::max(rect[0], 0); x < right; ++x) {
        const guint8* pixel = pixels + y * stride + x * channels;
        seen.insert(static_cast<std::uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2]);
      }
    }
    g_object_unref(image);
    return seen.size();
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
    testing::WaylandHand hand(folder / "hand.out");
    ASSERT_TRUE(hand.press("ctrl") && hand.press("alt"));
    // The first time, the bubble is looked at on the screen while it records.
    dictate(hand, entry.key, entry.hold, microphone, speech,
            round == 1 ? std::function<void()>([&] { look_at_bubble(sway, folder); }) : nullptr);
    if (HasFatalFailure()) return;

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

// Clipboard output: the text is offered on the clipboard and pasted with the keys the focused
// window takes (Ctrl+Shift+V in foot, Ctrl+V in a GTK field), and the clipboard the user had is
// given back afterwards. The clipboard's owner is a native Wayland window, read back with the
// focus on it, as a Wayland client sees the clipboard only then.
TEST_F(WaylandDictationDesktop, ClipboardOutputReachesFootAndAGtkFieldAndTheClipboardIsGivenBack) {
  testing::write_file(home.data_dir() / "disable_clipboard.txt", "false");
  // foot's desktop entry, as its package installs it: a terminal, known by its app_id.
  testing::write_file(home.path() / ".local/share/applications/foot.desktop",
                      "[Desktop Entry]\nType=Application\nName=Foot\nExec=foot\n"
                      "Categories=System;TerminalEmulator;\n");
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  testing::SwaySession sway(testing::SwayOptions{.xwayland = true, .config = bindings()});
  start_app();
  if (HasFatalFailure()) return;
  GtkReceiver owner;
  ASSERT_TRUE(owner.ready);
  const std::string kept = "what the user copied";
  {
    // A Wayland client takes the clipboard with the serial of the user's input: a key typed.
    testing::WaylandHand hand(scratch.path() / "copying-hand.out");
    ASSERT_TRUE(hand.tap("a"));
    ASSERT_TRUE(owner.target().set_clipboard(kept));
  }

  const bool terminals[] = {true, false};
  int round = 0;
  for (const bool terminal : terminals) {
    SCOPED_TRACE(terminal ? "foot" : "GTK field");
    const fs::path folder = scratch.path() / std::to_string(++round);
    fs::create_directories(folder);
    std::optional<FootReceiver> foot;
    if (terminal) {
      foot.emplace(folder, sway);
      ASSERT_TRUE(foot->ready);
    } else {
      ASSERT_TRUE(sway.focus(kGtkAppId));
      ASSERT_TRUE(owner.target().set_text("entry", ""));
    }
    Receiver& receiver = terminal ? static_cast<Receiver&>(*foot) : owner;
    testing::WaylandHand hand(folder / "hand.out");
    ASSERT_TRUE(hand.press("ctrl") && hand.press("alt"));
    dictate(hand, "space", true, microphone, speech);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(testing::eventually([&] { return receiver.text() == kHeard; }, 30s, 100ms))
        << "arrived «" << receiver.text() << "»\n"
        << log_text();
    ASSERT_TRUE(sway.focus(kGtkAppId));
    EXPECT_TRUE(testing::eventually([&] { return owner.target().clipboard() == kept; }, 20s, 100ms))
        << "the clipboard holds «" << owner.target().clipboard().value_or("(no text)") << "»";
  }

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0);
}

// A wlroots session without XWayland: no X server at all. The application starts with its
// windows on the Wayland display and dictates into foot.
TEST_F(WaylandDictationDesktop, WithoutXWaylandTheApplicationStartsAndDictatesIntoFoot) {
  const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
  const fs::path speech = testing::make_speech(scratch.path(), "the build is done");
  testing::SwaySession sway(testing::SwayOptions{.xwayland = false, .config = bindings()});
  start_app();
  if (HasFatalFailure()) return;
  FootReceiver foot(scratch.path(), sway);
  ASSERT_TRUE(foot.ready);
  testing::WaylandHand hand(scratch.path() / "hand.out");
  ASSERT_TRUE(hand.press("ctrl") && hand.press("alt"));
  // The bubble is an overlay surface, which the compositor's tree of windows leaves out: it is
  // looked for above the bottom edge, over foot's flat background.
  const auto look = [&] {
    const fs::path shot = scratch.path() / "bubble.png";
    std::size_t colours = 0;
    EXPECT_TRUE(testing::eventually(
        [&] {
          colours = distinct_colours(shot, {0, 600, 1280, 190}, sway);
          return colours >= 16;
        },
        10s, 100ms))
        << "the bottom of the screen shows " << colours << " colours";
  };
  dictate(hand, "space", true, microphone, speech, look);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(testing::eventually([&] { return foot.text() == kHeard; }, 30s, 100ms))
      << "arrived «" << foot.text() << "»\n"
      << log_text();

  // The triggers that need raw input say they cannot work here, and why.
  int request = 0;
  nlohmann::json availability;
  EXPECT_TRUE(testing::eventually(
      [&] {
        availability = testing::run_page_script(
            *app, ++request, "main", "window.__MURMURPAD__.invoke('check_rdev_availability', {})");
        return availability.contains("ok");
      },
      30s, 200ms))
      << availability;
  EXPECT_EQ(availability["ok"].value("available", true), false) << availability;
  EXPECT_NE(availability["ok"].value("message", "").find("Wayland session"), std::string::npos)
      << availability;
  const nlohmann::json sources = testing::run_page_script(
      *app, ++request, "main",
      "window.__MURMURPAD__.invoke('get_available_trigger_sources', {}).then((sources) => "
      "sources.find((s) => s.id === 'mouse_middle'))");
  EXPECT_EQ(sources["ok"].value("available", true), false) << sources;
  EXPECT_EQ(sources["ok"].value("unavailable_reason", ""), availability["ok"].value("message", ""));

  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(15s), 0) << app->output();
}

}  // namespace
}  // namespace murmurpad
