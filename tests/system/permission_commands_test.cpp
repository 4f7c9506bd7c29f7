// The permission commands through the headless back end, without and with a sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::PulseSession;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;

// The bare error for a settings page that cannot be opened. Several commands put their own prefix
// before it, so the tests join the two.
constexpr const char* kNoSettings = "Platform not supported: System settings";

// Each test gets an empty home and no display variables, so the outcome does not depend on the
// desktop the tests are started from and no settings page can appear there.
class PermissionCommands : public ::testing::Test {
 protected:
  TempHome home_;
  ScopedEnv no_display_{"DISPLAY", std::nullopt};
  ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv no_session_type_{"XDG_SESSION_TYPE", std::nullopt};
};

TEST_F(PermissionCommands, WithoutSoundOrDisplayServerEverythingIsDeniedAndNoPageOpens) {
  // Names a socket that does not exist in the fresh home, so the connection fails instead of
  // reaching a sound server that happens to run on the machine.
  ScopedEnv no_pulse("PULSE_SERVER", "unix:" + (home_.path() / "no-pulse").string());
  const auto session = run_headless({
      request(1, "check_permission_status"),
      request(2, "check_accessibility_permission_status"),
      request(3, "request_accessibility_permission"),
      request(4, "open_system_preferences"),
      request(5, "reset_accessibility_cache"),
      request(6, "check_microphone_permission"),
      request(7, "request_microphone_permission"),
      request(8, "request_auto_start_permission_settings"),
      request(9, "check_auto_start_permission_status"),
  });
  // An unreachable sound server counts as "denied"; a server that has no microphone gives
  // "no_device", as the next test shows.
  EXPECT_EQ(answer(session, 1), ok("denied"));
  EXPECT_EQ(answer(session, 2), ok(false));
  EXPECT_EQ(answer(session, 3), err(std::string("无法打开系统设置: ") + kNoSettings));
  // The opening error passes through without the prefix the accessibility request adds.
  EXPECT_EQ(answer(session, 4), err(kNoSettings));
  EXPECT_EQ(answer(session, 5), ok(nullptr));
  // The answer is a list of lines to show: a heading, the verdict at index 1, the failed attempt
  // to open the settings, and the manual steps after an empty line.
  EXPECT_EQ(answer(session, 6),
            ok(json::array({"🔍 检查麦克风权限和设备", "❌ 权限被拒绝",
                            std::string("⚠️ 无法自动打开系统设置: ") + kNoSettings,
                            "", "🛠️ 如何授权麦克风权限:",
                            "1. 打开声音设置（PulseAudio）", "2. 选择'输入设备'",
                            "3. 确保麦克风已连接且未静音", "4. 如果仍不可用，请重启应用"})));
  // Nothing could be opened: the answer and the notice send the user to the sound settings.
  EXPECT_EQ(answer(session, 7), ok("权限未授权，请在声音设置（PulseAudio）中确认麦克风可用后返回"));
  // The adjacent literals join into one line, which must equal a whole output line, key order
  // included.
  const std::string update =
      R"({"event":"permission-status-update","payload":{"type":"permission_status_update",)"
      R"("microphone":false,"accessibility":false}})";
  // Several of the nine requests check the permissions, yet the session may send the update only
  // once.
  EXPECT_EQ(std::ranges::count(session.lines, update), 1) << session.stderr_text;
  // The notice reaches the log only, under the permissions module's target.
  EXPECT_NE(session.stderr_text.find("murmurpad_speech::modules::permissions: ℹ️ 权限状态: "
                                     "麦克风权限请求 - Murmurpad 需要麦克风权限来进行语音转录。\n\n"
                                     "请在声音设置（PulseAudio）中确认麦克风可用后返回应用。"),
            std::string::npos)
      << session.stderr_text;
  EXPECT_EQ(answer(session, 8), err(std::string("无法打开系统设置: ") + kNoSettings));
  // The fresh home has no autostart entry, which is a plain false and not an error.
  EXPECT_EQ(answer(session, 9), ok(false));
}

TEST_F(PermissionCommands, TheMicrophoneFollowsTheCaptureSourcesOfTheSoundServer) {
  // Lives for the whole test, so both sessions below see the same server and differ only in the
  // microphone added between them.
  PulseSession pulse;
  pulse.add_output("speakers", "Desk Speakers");
  // A monitor of an output is no microphone.
  auto monitors_only = run_headless(
      {request(1, "check_permission_status"), request(2, "request_microphone_permission")});
  EXPECT_EQ(answer(monitors_only, 1), ok("no_device"));
  EXPECT_EQ(answer(monitors_only, 2), ok("未找到麦克风设备，请检查连接"));
  // Without a device no update is sent, in contrast to the denied case above.
  EXPECT_TRUE(events(monitors_only, "permission-status-update").empty());

  pulse.add_microphone("mic1", "Test Mic");
  auto with_microphone = run_headless({request(1, "check_permission_status"),
                                       request(2, "request_microphone_permission"),
                                       request(3, "check_microphone_permission")});
  EXPECT_EQ(answer(with_microphone, 1), ok("granted"));
  EXPECT_EQ(answer(with_microphone, 2), ok("麦克风权限已授予"));
  EXPECT_EQ(answer(with_microphone, 3)["ok"][1], "✅ 权限已授予");
  // A granted microphone opens nothing and tells the windows nothing.
  EXPECT_TRUE(events(with_microphone, "permission-status-update").empty());
}

TEST_F(PermissionCommands, LaunchAtLoginIsOurAutostartEntry) {
  // The entry is looked up below .config in the home directory, under the application's
  // identifier.
  const std::filesystem::path entry =
      home_.path() / ".config" / "autostart" / "com.murmurpad.app.desktop";
  murmurpad::testing::write_file(entry,
                                 "[Desktop Entry]\nType=Application\nExec=murmurpad --silent\n");
  EXPECT_EQ(answer(run_headless({request(1, "check_auto_start_permission_status")}), 1), ok(true));
  // Hidden=true marks a desktop entry as deleted, so the file is still there but launch at login
  // counts as off.
  murmurpad::testing::write_file(
      entry, "[Desktop Entry]\nType=Application\nExec=murmurpad --silent\nHidden=true\n");
  EXPECT_EQ(answer(run_headless({request(1, "check_auto_start_permission_status")}), 1), ok(false));
}

TEST_F(PermissionCommands, ClearingThePermissionCacheOnlyUnlinksAFile) {
  const std::filesystem::path cache = home_.path() / ".local/share/Murmurpad/permission_cache.txt";
  // Starts a new session for each call, so each answer reflects what is on the disk at that
  // moment.
  const auto clear = [] {
    return answer(run_headless({request(1, "clear_microphone_permission_cache")}), 1);
  };
  // A missing cache is a success with a text of its own, so the caller gets no error when there is
  // nothing to clear.
  EXPECT_EQ(clear(), ok("没有找到缓存文件"));
  murmurpad::testing::write_file(cache, "granted");
  EXPECT_EQ(clear(), ok("旧缓存文件已清除"));
  EXPECT_FALSE(std::filesystem::exists(cache));
  // A directory of that name is found but stays, and the answer does not tell.
  std::filesystem::create_directories(cache / "inner");
  EXPECT_EQ(clear(), ok("旧缓存文件已清除"));
  // The inner directory keeps the outer one from being empty. A recursive delete would take both
  // away, and this check would notice it.
  EXPECT_TRUE(std::filesystem::exists(cache / "inner"));
}

}  // namespace
}  // namespace murmurpad::system
