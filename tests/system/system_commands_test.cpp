// The window, diagnostic, environment, model and output test commands through the headless back
// end, which runs no main loop and so has no window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;

// Sends commands to headless sessions and checks the exact answers, error texts and events that
// come back when there is no display, window or sound server. Most tests put several requests into
// one session and match answers to them by id. Whatever a session should see, such as an
// environment variable or the provider file, has to be in place before run_headless is called. The
// home_ member comes before no_pulse_, which builds a socket path inside it that nothing listens
// on.
class SystemCommands : public ::testing::Test {
 protected:
  TempHome home_;
  ScopedEnv no_display_{"DISPLAY", std::nullopt};
  ScopedEnv no_pulse_{"PULSE_SERVER", "unix:" + (home_.path() / "no-pulse").string()};
};

// The driver boots the back end in the caller's home: an option it does not know only prints the
// usage, and writes nothing there.
TEST_F(SystemCommands, AnOptionTheDriverDoesNotKnowStartsNothing) {
  struct Case {
    const char* argument;
    int exit_code;
  };
  for (const Case& c : {Case{"--help", 0}, Case{"-h", 0}, Case{"--bogus", 2}}) {
    SCOPED_TRACE(c.argument);
    os::ProcessOptions options;
    // A valid request waits on standard input, so a driver that started the back end by mistake
    // would answer it and the search for "id" below would find that answer.
    options.stdin_data = request(1, "get_app_version").dump() + "\n";
    options.timeout = std::chrono::seconds(60);
    const Result<os::ProcessResult> ran =
        os::run_process({murmurpad::testing::kHeadlessProgram, c.argument}, options);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code, c.exit_code);
    // Requested help goes to standard output with exit code 0; the usage after an unknown option
    // goes to standard error with code 2.
    const std::string usage = c.exit_code == 0 ? ran->stdout_data : ran->stderr_data;
    EXPECT_TRUE(usage.starts_with("usage: murmurpad-headless")) << usage;
    EXPECT_EQ(ran->stdout_data.find("\"id\""), std::string::npos) << ran->stdout_data;
    EXPECT_FALSE(std::filesystem::exists(home_.data_dir()));
  }
}

TEST_F(SystemCommands, WithoutWindowsTheWindowCommandsFindNothingToShow) {
  // Showing or navigating needs a window and fails without one, while hiding, setting a theme and
  // triggering the update check still succeed. Request 8 leaves out the theme, so it fails on its
  // arguments instead.
  const auto session = run_headless({
      request(1, "show_main_window"),
      request(2, "show_settings_window_for_permissions"),
      request(3, "hide_main_window"),
      request(4, "set_window_theme", {{"theme", "DARK"}}),
      request(5, "navigate_to_settings", {{"target", "permissions"}}),
      request(6, "test_show_bubble_debug"),
      request(7, "trigger_frontend_update_check"),
      request(8, "set_window_theme"),
  });
  EXPECT_EQ(answer(session, 1), err("Main window not found"));
  EXPECT_EQ(answer(session, 2), err("Main window not found"));
  EXPECT_EQ(answer(session, 3), ok(nullptr));
  EXPECT_EQ(answer(session, 4), ok(nullptr));
  EXPECT_EQ(answer(session, 5), err("Main window not found"));
  EXPECT_EQ(answer(session, 6), err("Bubble window not found"));
  EXPECT_EQ(answer(session, 7), ok(nullptr));
  EXPECT_TRUE(answer(session, 8)["err"].get<std::string>().starts_with("invalid args `theme`"));
  // The failed navigation must not leave an event behind, and the update check emits none even
  // though it answers ok.
  EXPECT_TRUE(events(session, "navigate-to-settings").empty());
  EXPECT_TRUE(events(session, "trigger-update-check").empty());
}

TEST_F(SystemCommands, TheEnvironmentCheckReportsFourLines) {
  struct Case {
    std::optional<std::string> key;
    std::string first_line;
  };
  // An empty key and an unset one give different lines. The reported length of 密钥 is 6 because
  // each of its two characters takes three bytes in UTF-8.
  const Case cases[] = {
      {"abcdefghijkl", "✅ GROQ_KEY 已设置 (长度: 12)"},
      {"密钥", "✅ GROQ_KEY 已设置 (长度: 6)"},  // bytes, not characters
      {"", "❌ GROQ_KEY 环境变量为空"},
      {std::nullopt, "❌ GROQ_KEY 环境变量未设置"},
  };
  for (const Case& c : cases) {
    // Set before the session starts and restored at the end of each pass, so one case cannot leak
    // into the next.
    ScopedEnv key("GROQ_KEY", c.key);
    const auto session = run_headless({request(1, "check_env_and_setup")});
    EXPECT_EQ(answer(session, 1), ok(json::array({c.first_line, "❌ 没有找到默认输入设备",
                                                  "❌ 麦克风权限未授予", "❌ 辅助功能权限未授予"})));
  }
}

TEST_F(SystemCommands, ModelListsFollowTheCurrentProvider) {
  // The fresh home names no provider, which makes groq the current one.
  const auto groq =
      run_headless({request(1, "get_supported_models"), request(2, "check_realtime_support"),
                    request(3, "get_app_version")});
  EXPECT_EQ(answer(groq, 1), ok(json::array({"whisper-large-v3", "whisper-large-v3-turbo",
                                             "distil-whisper-large-v3-en"})));
  const json report = answer(groq, 2)["ok"];
  EXPECT_EQ(report["provider_id"], "groq");
  EXPECT_EQ(report["is_realtime_supported"], false);
  EXPECT_EQ(report["realtime_kind"], nullptr);
  EXPECT_EQ(report["has_audio_consumers"], false);
  EXPECT_EQ(report["audio_bus_active"], false);
  // Comparing parsed JSON ignores the order of keys, so the raw line is checked to pin id, ok,
  // provider_id and model in that order.
  EXPECT_TRUE(groq.answer_line(2).starts_with(R"({"id":2,"ok":{"provider_id":"groq","model":)"))
      << groq.answer_line(2);
  EXPECT_EQ(answer(groq, 3), ok("1.8.7-nightly.4"));

  // Written between the two sessions: the second one starts with this provider and lists its
  // models.
  murmurpad::testing::write_file(home_.data_dir() / "current_provider.txt", "volcanoengine");
  const auto volcano = run_headless({request(1, "get_models_realtime_status")});
  EXPECT_EQ(volcano.answer_line(1),
            R"({"id":1,"ok":[{"model":"seedasr-streaming","supports_realtime":true},)"
            R"({"model":"seedasr-standard","supports_realtime":false},)"
            R"({"model":"bigmodel-streaming","supports_realtime":true},)"
            R"({"model":"bigmodel-standard","supports_realtime":false}]})");
}

TEST_F(SystemCommands, OutputTestsCheckTheirArgumentsBeforeTouchingAnything) {
  // Text that is only whitespace succeeds without a display. The image cases separate two stages:
  // 1, 2, 3 are valid bytes and fail only when decoded, while 256 does not fit in a byte and is
  // refused as an argument.
  const auto session = run_headless({
      request(1, "simulate_text_injection", {{"text", " \n\t "}}),
      request(2, "simulate_text_injection"),
      request(3, "copy_stats_image_to_clipboard",
              {{"image", json::array({1, 2, 3})}, {"width", 1}, {"height", 1}}),
      request(4, "copy_stats_image_to_clipboard", {{"image", json::array({1, 2, 3})}}),
      request(5, "copy_stats_image_to_clipboard",
              {{"image", json::array({256})}, {"width", 1}, {"height", 1}}),
  });
  EXPECT_EQ(answer(session, 1), ok(nullptr));
  EXPECT_TRUE(answer(session, 2)["err"].get<std::string>().starts_with("invalid args `text`"));
  EXPECT_TRUE(answer(session, 3)["err"].get<std::string>().starts_with(
      "Failed to decode image for clipboard: "))
      << answer(session, 3);
  // Width and height are both absent; the error names width.
  EXPECT_TRUE(answer(session, 4)["err"].get<std::string>().starts_with("invalid args `width`"));
  EXPECT_TRUE(answer(session, 5)["err"].get<std::string>().starts_with("invalid args `image`"));
}

TEST_F(SystemCommands, ThePlatformAudioReportHasALineForEveryCue) {
  const auto session = run_headless({request(1, "test_platform_audio")});
  const std::string report = answer(session, 1)["ok"].get<std::string>();
  std::vector<std::string> lines;
  // Splits on newlines and keeps the last piece, which has none after it. For "a\nb" the first
  // pass takes "a" and moves start to 2; the second finds no newline, and substr cuts the
  // oversized length down to "b". A trailing newline would add an empty ninth line.
  for (std::size_t start = 0;;) {
    const std::size_t end = report.find('\n', start);
    lines.push_back(report.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // One line for the setting, four for the cues and three for the module calls. The assertion
  // stops the test before the fixed indexes below could run past the end.
  ASSERT_EQ(lines.size(), 8u) << report;
  EXPECT_TRUE(lines[0] == "Beep sounds enabled: true" || lines[0] == "Beep sounds enabled: false");
  // Without a sound server every cue fails with the server's error.
  const char* kinds[] = {"Start", "Stop", "Success", "Error"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(lines[1 + i].starts_with(std::string("❌ ") + kinds[i] + " sound failed: "))
        << lines[1 + i];
  }
  // These three lines say only that the call was made, so they keep their check mark without a
  // sound server.
  EXPECT_EQ(lines[5], "✅ Audio module play_beep called");
  EXPECT_EQ(lines[6], "✅ Audio module play_processing_beep called");
  EXPECT_EQ(lines[7], "✅ Audio module play_completion_beep called");
}

}  // namespace
}  // namespace murmurpad::system
