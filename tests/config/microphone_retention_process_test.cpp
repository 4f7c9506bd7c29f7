// The microphone switch over stand-ins of the capture stream. The commands are registered once
// per process over the test's stand-ins, so each test has a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config_in_process.hpp"
#include "core/boolean_settings.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

class MicrophoneRetention : public ::testing::Test {
 protected:
  void SetUp() override { register_with_stand_ins(desktop_); }
  TempHome home_;
  StandInDesktop desktop_;
};

TEST_F(MicrophoneRetention, KeepingTheMicrophoneOpensItAndStartsTheMonitor) {
  EXPECT_EQ(invoke("save_boolean_setting",
                   {{"settingName", "retain_microphone_permission"}, {"value", true}})["ok"],
            "Retain Microphone Permission setting saved successfully");
  EXPECT_TRUE(eventually([&] { return desktop_.monitor_starts.load() == 1; }));
  EXPECT_TRUE(desktop_.stream_open);

  // Turned off while no recording is captured: the stream goes and the monitor stops.
  invoke("save_boolean_setting", {{"settingName", "retainmicrophonepermission"}, {"value", false}});
  EXPECT_FALSE(desktop_.stream_open);
  EXPECT_FALSE(desktop_.monitor_running);
}

TEST_F(MicrophoneRetention, TurnedOffWhileOpeningTheStreamIsGivenBack) {
  desktop_.open_gate = false;
  invoke("save_boolean_setting",
         {{"settingName", "retain_microphone_permission"}, {"value", true}});
  invoke("save_boolean_setting",
         {{"settingName", "retain_microphone_permission"}, {"value", false}});
  EXPECT_FALSE(core::retain_microphone_permission_flag());
  desktop_.open_gate = true;
  ASSERT_TRUE(eventually([&] { return desktop_.opens.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return !desktop_.stream_open.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(desktop_.monitor_starts, 0);
  EXPECT_FALSE(desktop_.stream_open);
}

TEST_F(MicrophoneRetention, ACapturedRecordingKeepsItsStream) {
  desktop_.stream_open = true;
  desktop_.capturing = true;
  desktop_.monitor_running = true;
  invoke("save_boolean_setting",
         {{"settingName", "retain_microphone_permission"}, {"value", false}});
  EXPECT_TRUE(desktop_.stream_open);
  EXPECT_EQ(desktop_.releases, 0);
  EXPECT_FALSE(desktop_.monitor_running);
}

}  // namespace
}  // namespace murmurpad::testing
