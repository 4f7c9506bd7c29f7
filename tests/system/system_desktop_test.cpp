// The system commands that need a desktop, through the real application on a private X server
// (called from its page, as the pages call them) and through the headless back end with the
// same display.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "frontend/pages/page_desktop_fixture.hpp"
#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using murmurpad::testing::AppProcess;
using murmurpad::testing::ScopedEnv;

class SystemDesktop : public murmurpad::testing::PageDesktopFixture {
 protected:
  ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv x11_session{"XDG_SESSION_TYPE", "x11"};

  // A command called from the main page, as {"status": "ok", "data": …} or
  // {"status": "error", "error": …}.
  json call(AppProcess& app, const std::string& command, const json& args = json::object()) {
    const json answer =
        script(app, "main", "window.__murmurpadProbe.call('" + command + "', " + args.dump() + ")");
    return answer.is_object() && answer.contains("ok") ? answer["ok"] : answer;
  }

  static json ok(const json& data) { return json{{"status", "ok"}, {"data", data}}; }

  bool logged(const std::string& text) const {
    return murmurpad::testing::daily_log_text(home.path()).find(text) != std::string::npos;
  }

  // The X id of the main window, visible or not; empty when there is none.
  static std::string main_window(bool visible_only) {
    std::vector<std::string> argv{"xdotool", "search"};
    if (visible_only) argv.emplace_back("--onlyvisible");
    argv.insert(argv.end(), {"--name", "^Murmurpad$"});
    auto found = os::run_process(argv);
    if (!found || !found->success()) return "";
    return found->stdout_data.substr(0, found->stdout_data.find('\n'));
  }

  // The theme variant GTK announces on a window for the window manager ("dark"), empty when none.
  static std::string theme_variant(const std::string& window) {
    auto shown = os::run_process({"xprop", "-id", window, "_GTK_THEME_VARIANT"});
    if (!shown || !shown->success()) return "";
    const std::string& text = shown->stdout_data;
    const auto open = text.find('"');
    if (open == std::string::npos) return "";
    return text.substr(open + 1, text.find('"', open + 1) - open - 1);
  }
};

TEST_F(SystemDesktop, AccessibilityIsGrantedOnX11InTheAppAndHeadless) {
  AppProcess app(murmurpad::testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  EXPECT_EQ(call(app, "check_accessibility_permission_status"), ok(true));
  EXPECT_EQ(call(app, "request_accessibility_permission"), ok("辅助功能权限已授予"));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();

  // Under Wayland the same X server types into nothing but XWayland's own windows.
  struct Case {
    std::optional<std::string> wayland_display;
    json status;
    json request;
  };
  const Case cases[] = {
      {std::nullopt, testing::ok(true), testing::ok("辅助功能权限已授予")},
      {"wayland-0", testing::ok(false),
       testing::err("无法打开系统设置: Platform not supported: System settings")},
  };
  for (const Case& row : cases) {
    ScopedEnv wayland("WAYLAND_DISPLAY", row.wayland_display);
    const auto session = testing::run_headless({testing::request(1, "check_accessibility_permission_status"),
                                                testing::request(2, "request_accessibility_permission")});
    const std::string label = row.wayland_display.value_or("X11 only");
    EXPECT_EQ(testing::answer(session, 1), row.status) << label << session.stderr_text;
    EXPECT_EQ(testing::answer(session, 2), row.request) << label;
  }
}

// The theme reaches the window itself: GTK's dark preference, which GTK announces to the window
// manager on the window and WebKit hands the page as its colour scheme.
TEST_F(SystemDesktop, TheMainWindowTakesTheThemeAndHidesAndShows) {
  AppProcess app(murmurpad::testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  std::string window;
  ASSERT_TRUE(wait_for([&] { return !(window = main_window(true)).empty(); }, 20s)) << app.output();
  const std::string prefers_dark = "matchMedia('(prefers-color-scheme: dark)').matches";

  EXPECT_EQ(call(app, "set_window_theme", {{"theme", "DARK"}}), ok(nullptr));
  EXPECT_TRUE(wait_for([&] { return logged("Window theme set to: Some(Dark)"); }, 10s));
  EXPECT_TRUE(wait_for([&] { return theme_variant(window) == "dark"; }, 10s)) << theme_variant(window);
  EXPECT_EQ(settle(app, "main", prefers_dark, true), json({{"ok", true}}));
  // Kept beside the test (its working directory is in the build tree) to be looked at.
  desktop.screenshot(fs::current_path() / "system-dark-window.png");

  // Light, and a word that is no theme: the window follows the desktop again, which is light.
  for (const auto& [theme, line] : {std::pair{"Light", "Some(Light)"}, std::pair{" dark", "None"}}) {
    EXPECT_EQ(call(app, "set_window_theme", {{"theme", theme}}), ok(nullptr)) << theme;
    EXPECT_TRUE(wait_for([&] { return logged(std::string("Window theme set to: ") + line); }, 10s)) << theme;
    EXPECT_TRUE(wait_for([&] { return theme_variant(window).empty(); }, 10s)) << theme;
    EXPECT_EQ(settle(app, "main", prefers_dark, false), json({{"ok", false}})) << theme;
  }

  EXPECT_EQ(call(app, "hide_main_window"), ok(nullptr));
  EXPECT_TRUE(wait_for([&] { return main_window(true).empty(); }, 10s));
  EXPECT_EQ(main_window(false), window) << "hiding keeps the window";
  EXPECT_EQ(call(app, "show_main_window"), ok(nullptr));
  EXPECT_TRUE(wait_for([&] { return main_window(true) == window; }, 10s));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

// The self-test records three seconds of the default microphone on its own stream and hands them
// to the current provider, here Groq.
TEST_F(SystemDesktop, TheTranscriptionSelfTestSendsThreeSecondsToTheProvider) {
  murmurpad::testing::PulseSession pulse;
  pulse.add_microphone("mic1", "Test Mic");
  pulse.set_default_source("mic1");
  murmurpad::testing::HttpStandIn groq;
  groq.on("POST", "/openai/v1/audio/transcriptions",
          murmurpad::testing::StandInReply::json(R"({"text":"three seconds heard","x_groq":{}})"));
  ScopedEnv base("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  ScopedEnv key("GROQ_KEY", "gsk_test_key_0123456789");

  AppProcess app(murmurpad::testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  EXPECT_EQ(call(app, "test_transcription_api"), ok("转录结果: three seconds heard")) << app.output();

  std::optional<murmurpad::testing::RecordedRequest> sent;
  for (const auto& request : groq.requests()) {
    if (request.path == "/openai/v1/audio/transcriptions") sent = request;
  }
  ASSERT_TRUE(sent);
  std::optional<std::string> audio;
  for (const auto& part : sent->parts) {
    if (part.name == "file") audio = part.content;
  }
  ASSERT_TRUE(audio);
  // 16 kHz mono 16-bit: three seconds are 96,000 bytes after the 44-byte header.
  EXPECT_EQ(audio->size(), 44u + 2 * 16000 * 3);
  const std::string log = murmurpad::testing::daily_log_text(home.path());
  std::size_t at = 0;
  for (std::string_view line :
       {"Test recording finished", "Converted test recording to WAV",
        "Saved test audio to temp file", "Invoking configured transcription provider for test",
        "Transcription test succeeded"}) {
    const std::size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(log.find("three seconds heard", at), std::string::npos) << log;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad::system
