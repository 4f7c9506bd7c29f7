/*
 * Checks work that start-up does beside the main setup: noting unlocked achievements, checking
 * permissions once onboarding is done, and starting the audio stream and device monitor. The tests
 * share one context of state, seams and clock, and SetUp fills seams with counters and fixed
 * answers, so effects show as counts, state flags and log lines. Coroutines run to their end in
 * block_on, or are spawned when the test has to move the clock while they sleep.
 */
#include "app/startup/startup_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/boolean_settings.hpp"
#include "core/onboarding_choice.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::app {
namespace {

class StartupTasks : public ::testing::Test {
 protected:
  testing::TempHome home;
  StartupTaskContext context{.state = core::create_app_state(telemetry::make_user_stats_store()),
                             .seams = {},
                             .clock = &runtime::real_clock()};
  int menu_updates = 0;
  int permission_tabs = 0;

  void SetUp() override {
    context.seams.tray.schedule_menu_update = [this](bool, bool) { ++menu_updates; };
    context.seams.tray.schedule_icon_update = [](bool, bool) {};
    context.seams.sessions.is_recording_active = [] { return false; };
    context.seams.sessions.any_session_processing = [] { return false; };
    context.seams.output.show_permissions_tab = [this](platform::PermissionStatus, bool) {
      ++permission_tabs;
      return Result<>();
    };
  }
};

TEST_F(StartupTasks, UnlockedAchievementsArePendingOnceEach) {
  // An empty list changes nothing: no menu update and no pending flag.
  record_unlocked_achievements(context, {});
  EXPECT_EQ(menu_updates, 0);
  EXPECT_FALSE(context.state.has_pending_achievements->load());

  record_unlocked_achievements(context, {"first_words", "streak_3"});
  // Two ids are known already, so only night_owl is added, at the end, and the first order stays.
  // The menu is updated once for each call with ids, not once for each id.
  record_unlocked_achievements(context, {"streak_3", "first_words", "night_owl"});
  EXPECT_THAT(context.state.pending_achievement_ids->get(),
              ::testing::ElementsAre("first_words", "streak_3", "night_owl"));
  EXPECT_TRUE(context.state.has_pending_achievements->load());
  EXPECT_EQ(menu_updates, 2);
}

TEST_F(StartupTasks, ThePermissionCheckWaitsForOnboarding) {
  log::ScopedCapture capture;
  // No choice has been written in this home, so onboarding counts as unfinished. Skipping the
  // check is still a success, not an error.
  ASSERT_TRUE(runtime::block_on(startup_permission_check(context)));
  EXPECT_TRUE(
      capture.contains(log::Level::info, "🛡️ 引导未完成，启动时跳过权限检查"));
  EXPECT_EQ(permission_tabs, 0);
}

TEST_F(StartupTasks, AfterOnboardingMissingPermissionsShowTheTab) {
  ASSERT_TRUE(core::write_onboarding_choice(core::OnboardingChoice::Cloud));
  ASSERT_TRUE(runtime::block_on(startup_permission_check(context)));
  // The platform of this test is the fallback, which grants nothing.
  EXPECT_EQ(permission_tabs, 1);
  EXPECT_FALSE(context.state.accessibility_granted->load());
}

TEST_F(StartupTasks, WithoutRetainedMicrophoneNeitherStreamNorMonitorStarts) {
  std::filesystem::create_directories(home.data_dir());
  testing::write_file(home.data_dir() / "retain_microphone_permission.txt", "false");
  // As setup does before it spawns the tasks.
  core::load_retain_microphone_permission();
  int started = 0;
  context.seams.audio.start_device_monitor = [&started] { ++started; };
  // The context keeps only a pointer to this clock, so both tasks have to finish before it goes
  // out of scope; the two waits below see to that.
  runtime::FakeClock clock;
  context.clock = &clock;
  log::ScopedCapture capture;
  auto stream =
      runtime::spawn(runtime::global().executor(), preinit_persistent_audio_stream(context));
  auto monitor = runtime::spawn(runtime::global().executor(), start_audio_device_listener(context));
  // Both tasks must be asleep before the clock moves. One that began its sleep after the advance
  // would count from the new time and not wake.
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  // One advance wakes both tasks, which works as long as the stream's delay is no longer than the
  // listener's.
  clock.advance(kDeviceListenerDelay);
  ASSERT_TRUE(stream.wait());
  ASSERT_TRUE(monitor.wait());
  // Read only after both waits, when no task can still change it.
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "ℹ️ 保持麦克风权限已关闭，将在录音时请求"));
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "ℹ️ 跳过音频设备监听器初始化（保持麦克风权限已关闭）"));
}

}  // namespace
}  // namespace murmurpad::app
