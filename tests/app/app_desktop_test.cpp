// The whole application on a private desktop with an empty HOME: the first start, a start with a
// subsystem left out, a second start, and a quit whose transcription shut-down overruns its
// limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/shortcuts.hpp"
#include "core/shortcuts_file.hpp"
#include "os/process.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus_service.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "support/tray_host_stand_in.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;

// The conditions read files and run processes: polled every 50 ms.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return testing::eventually(done, bound, 50ms);
}

// The application with the test additions of app_test_host.cpp.
class App : public testing::AppProcess {
 public:
  explicit App(fs::path output) : AppProcess(testing::kAppTestHost, {}, std::move(output)) {}
  void terminate() const { signal(SIGTERM); }
};

class AppDesktop : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;

  std::string log_text() const { return testing::daily_log_text(home.path()); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
  bool ready() const { return logged("✅ Screen monitor initialized"); }

  // The sizes of the icons a window offers the window manager (_NET_WM_ICON: width, height and
  // the pixels, for each icon in turn).
  static std::vector<std::string> offered_icon_sizes(const std::string& window) {
    auto read =
        os::run_process({"xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
    if (!read || !read->success()) return {};
    const std::string& text = read->stdout_data;
    std::vector<unsigned long> values;
    for (std::size_t at = text.find('='); at != std::string::npos && at < text.size();) {
      at = text.find_first_of("0123456789", at);
      if (at == std::string::npos) break;
      std::size_t end = 0;
      values.push_back(std::stoul(text.substr(at, 20), &end));
      at += end;
    }
    std::vector<std::string> sizes;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2 + values[i] * values[i + 1]) {
      sizes.push_back(std::to_string(values[i]) + "x" + std::to_string(values[i + 1]));
    }
    return sizes;
  }

  std::string visible_main_window() const {
    auto found = os::run_process({"xdotool", "search", "--onlyvisible", "--name", "^Murmurpad$"});
    if (!found || !found->success()) return "";
    return found->stdout_data.substr(0, found->stdout_data.find('\n'));
  }
};

TEST_F(AppDesktop, FirstStartSeedsShortcutsLogsByDateAndShowsTheMainWindow) {
  App app(scratch.path() / "first.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output();
  const fs::path data = home.data_dir();
  EXPECT_EQ(read_file(data / "default_shortcuts_seeded.txt"), "seeded");
  auto stored = core::parse_shortcuts(read_file(data / "shortcuts.json").value_or(""));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, core::default_shortcuts());
  EXPECT_TRUE(logged("⚠️ No API key found for Groq during initialization"));

  // No key is configured, so the main window is shown, with its icon at every size a window
  // manager or task switcher may pick.
  ASSERT_TRUE(wait_for([&] { return !visible_main_window().empty(); }, 20s));
  EXPECT_EQ(offered_icon_sizes(visible_main_window()),
            (std::vector<std::string>{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128",
                                      "256x256"}));
  const fs::path png = scratch.path() / "main.png";
  bool drawn = false;
  // The whole screen, bounded: a capture of the window by its id can hang under Xvfb.
  os::ProcessOptions bounded;
  bounded.timeout = 10s;
  auto capture = [&] {
    auto shot = os::run_process(
        {"import", "-display", desktop.display(), "-window", "root", png.string()}, bounded);
    return shot && shot->success() && testing::non_background_share(png) > 0.05;
  };
  drawn = wait_for(capture, 20s);
  EXPECT_TRUE(drawn) << "the main window stayed blank";
  app.terminate();
  EXPECT_EQ(app.wait(15s), 0) << app.output();
}

// On a screen scaled twofold (GDK_SCALE=2, as a user of a dense screen sets it) the main window's
// minimum size gives way to the 1600 x 1000 screen, and the window fits on it whole.
TEST_F(AppDesktop, OnAScaledScreenTheMainWindowFitsWhole) {
  std::optional<App> app;
  {
    testing::ScopedEnv scale{"GDK_SCALE", "2"};
    app.emplace(scratch.path() / "scaled.out");
  }
  ASSERT_TRUE(wait_for([&] { return !visible_main_window().empty(); }, 40s)) << app->output();
  const std::string window = visible_main_window();
  auto hints = os::run_process({"xprop", "-id", window, "WM_NORMAL_HINTS"});
  ASSERT_TRUE(hints && hints->success());
  int min_width = 0;
  int min_height = 0;
  const std::string& text = hints->stdout_data;
  const auto at = text.find("program specified minimum size: ");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "program specified minimum size: %d by %d", &min_width,
                        &min_height),
            2)
      << text;
  EXPECT_LE(min_width, 1600) << text;
  EXPECT_LE(min_height, 1000) << text;
  // The frame the window manager drew around it stays on the screen.
  auto frame = os::run_process({"xdotool", "getwindowgeometry", "--shell", window});
  ASSERT_TRUE(frame && frame->success());
  std::map<std::string, int> shell;
  std::istringstream lines(frame->stdout_data);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos)
      shell[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  const int x = shell.contains("X") ? shell["X"] : -1;
  const int y = shell.contains("Y") ? shell["Y"] : -1;
  const int width = shell["WIDTH"];
  const int height = shell["HEIGHT"];
  EXPECT_GE(x, 0) << frame->stdout_data;
  EXPECT_GE(y, 0) << frame->stdout_data;
  EXPECT_LE(x + width, 1600) << frame->stdout_data;
  EXPECT_LE(y + height, 1000) << frame->stdout_data;
  app->terminate();
  EXPECT_EQ(app->wait(15s), 0) << app->output();
}

// The default shortcuts are live once start-up is done: a key combination reaches the shortcut
// handler through the desktop's key grab, with its press and its release.
TEST_F(AppDesktop, TheDefaultShortcutsAreRegisteredWithTheDesktop) {
  App app(scratch.path() / "app.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output();
  EXPECT_TRUE(
      logged("TriggerManager initialized (waiting for sync_shortcuts to configure triggers)"));
  ASSERT_TRUE(os::run_process({"xdotool", "key", "ctrl+super+v"}));
  EXPECT_TRUE(wait_for(
      [&] {
        return logged("📋 Shortcut pressed: Pasting previous result...") &&
               logged("📋 No previous transcription found in history");
      },
      10s))
      << log_text();
  app.terminate();
  EXPECT_EQ(app.wait(15s), 0) << app.output();
}

// With a sound server, start-up opens the capture stream on the default microphone, and the
// device monitor it starts tells the pages when the user picks another one.
TEST_F(AppDesktop, StartUpOpensTheMicrophoneAndWatchesTheDefaultSource) {
  testing::PulseSession pulse;
  pulse.add_output("speakers", "Speakers");
  pulse.add_microphone("mic1", "Test Mic One");
  pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic1");
  App app(scratch.path() / "app.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output();
  EXPECT_TRUE(logged("Audio device manager initialized with saved priorities"));
  EXPECT_TRUE(
      wait_for([&] { return logged("selected recording device device=Test Mic One"); }, 10s))
      << log_text();
  ASSERT_TRUE(wait_for([&] { return logged("🎤 启动音频设备监听器..."); }, 10s));

  pulse.set_default_source("mic2");
  EXPECT_TRUE(wait_for(
      [&] {
        return app.output().find("event device-switched-successfully {\"restart\":false}") !=
               std::string::npos;
      },
      10s))
      << app.output();
  app.terminate();
  EXPECT_EQ(app.wait(15s), 0) << app.output();
}

// A user with a stored key starts the application under a window manager with a tray host: the
// main window stays hidden, with a microphone connected and on a desktop without one (nothing the
// permissions tab could grant).
TEST_F(AppDesktop, WithAStoredKeyTheMainWindowStaysHidden) {
  testing::TrayHostStandIn tray_host;
  ASSERT_TRUE(tray_host.owned());
  testing::PulseSession pulse;
  pulse.add_output("speakers", "Speakers");
  testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  // Both starts write to the one daily log: the second is ready at the second ready line.
  const auto ready_lines = [&] {
    const std::string log = log_text();
    std::size_t count = 0;
    for (auto at = log.find("✅ Screen monitor initialized"); at != std::string::npos;
         at = log.find("✅ Screen monitor initialized", at + 1)) {
      ++count;
    }
    return count;
  };
  std::size_t starts = 0;
  for (const bool microphone : {false, true}) {
    SCOPED_TRACE(microphone ? "a microphone" : "no microphone");
    std::optional<testing::TestMicrophone> mic;
    if (microphone) mic = pulse.add_microphone("mic1", "Test Mic One");
    App app(scratch.path() / "app.out");
    ++starts;
    ASSERT_TRUE(wait_for([&] { return ready_lines() == starts; }, 30s)) << app.output();
    EXPECT_TRUE(logged("✅ 配置加载完成：API Key有效"));
    // The start-up tasks (the permission check among them) had time to bring it forward.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(visible_main_window(), "") << log_text();
    if (!microphone) {
      EXPECT_TRUE(logged("🛡️ No microphone is connected; the permissions tab stays closed"));
    }
    app.terminate();
    EXPECT_EQ(app.wait(15s), 0) << app.output();
    if (mic) pulse.remove_microphone(*mic);
  }
}

TEST_F(AppDesktop, AStartWithAnEntryPointLeftOutStopsAndNamesIt) {
  testing::ScopedEnv left_out("MURMURPAD_TEST_LEAVE_OUT_HISTORY", "1");
  App app(scratch.path() / "app.out");
  EXPECT_EQ(app.wait(30s), 1) << app.output();
  EXPECT_NE(app.output().find(
                "Failed to start Murmurpad: Entry points not installed: history.install_manager"),
            std::string::npos)
      << app.output();
  EXPECT_FALSE(ready());
}

TEST_F(AppDesktop, AStartWithAPipelineHookLeftOutStopsAndNamesIt) {
  testing::ScopedEnv left_out("MURMURPAD_TEST_LEAVE_OUT_STYLE_LOOKUP", "1");
  App app(scratch.path() / "app.out");
  EXPECT_EQ(app.wait(30s), 1) << app.output();
  EXPECT_NE(app.output().find("Failed to setup app: Hooks not installed: pipeline.resolve_style\n"),
            std::string::npos)
      << app.output();
}

TEST_F(AppDesktop, ASecondStartHandsOverToTheRunningInstance) {
  App first(scratch.path() / "first.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << first.output();
  App second(scratch.path() / "second.out");
  EXPECT_EQ(second.wait(30s), 0) << second.output();
  EXPECT_TRUE(
      wait_for([&] { return logged("🔄 Second instance detected, showing settings window"); }, 10s));
  EXPECT_TRUE(wait_for(
      [&] {
        return first.output().find("event show-settings-from-second-instance null") !=
               std::string::npos;
      },
      10s))
      << first.output();
  first.terminate();
  EXPECT_EQ(first.wait(15s), 0);
}

// Settings files that never end (named pipes no one writes) are passed over like corrupt ones: the
// start is not held up, and the quit ends the application.
TEST_F(AppDesktop, NamedPipesForSettingsFilesHoldUpNeitherTheStartNorTheQuit) {
  fs::create_directories(home.data_dir());
  for (const char* name : {"vocabulary.txt", "shortcuts.json", "beep_sounds_enabled.txt"}) {
    ASSERT_EQ(::mkfifo((home.data_dir() / name).c_str(), 0600), 0) << name;
  }
  App app(scratch.path() / "app.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output();
  EXPECT_TRUE(logged("is not a regular file; ignoring and using defaults")) << log_text();
  app.terminate();
  EXPECT_EQ(app.wait(15s), 0) << app.output();
}

// A .env line far longer than any key is refused alone and named by its number, never shown; the
// lines around it still apply, and the web engine's helper processes start.
TEST_F(AppDesktop, AnOverlongDotenvValueIsRefusedAndNamedInTheLog) {
  const std::string value(1 << 20, 'k');
  testing::write_file(scratch.path() / ".env",
                      "\xEF\xBB\xBFMURMURPAD_LOG_LEVEL=info\nGROQ_KEY=" + value + "\n");
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  App app(scratch.path() / "app.out");
  fs::current_path(before);
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output().substr(0, 4000);
  EXPECT_TRUE(logged("Ignored .env line 2: longer than 8192 bytes")) << log_text();
  EXPECT_EQ(log_text().find(value.substr(0, 64)), std::string::npos);
  // No key came from the file: the first start shows the main window.
  EXPECT_TRUE(wait_for([&] { return !visible_main_window().empty(); }, 20s));
  app.terminate();
  EXPECT_EQ(app.wait(15s), 0) << app.output().substr(0, 4000);
}

TEST_F(AppDesktop, QuitWaitsForTheTranscriptionShutdownAtMostThreeSeconds) {
  testing::ScopedEnv slow("MURMURPAD_TEST_SLOW_SHUTDOWN", "1");
  App app(scratch.path() / "app.out");
  ASSERT_TRUE(wait_for([&] { return ready(); }, 30s)) << app.output();
  const auto start = std::chrono::steady_clock::now();
  app.terminate();
  ASSERT_EQ(app.wait(15s), 0) << app.output();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
  const std::string text = log_text();
  EXPECT_NE(text.find("⏱️ Transcription shutdown timed out after 3s"), std::string::npos);
  // The exit sequence's last record reached the file before the process ended.
  std::string last = text.substr(0, text.find_last_not_of('\n') + 1);
  last = last.substr(last.find_last_of('\n') + 1);
  EXPECT_NE(last.find("✅ 静音守卫已清理"), std::string::npos) << last;
}

}  // namespace
}  // namespace murmurpad
