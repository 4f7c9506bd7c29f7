// The headless driver as a script or a test harness runs it: one request line at a time while its
// input stays open, and the end of that input as the end of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/headless_session.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DriverRun : public ::testing::Test {
 protected:
  TempHome home;
  TempDir scratch;
};

// save_api_provider writes the provider-changed event and then its answer, two lines in quick
// succession: both leave as soon as the command is done, while the input stays open and nothing
// follows the request.
TEST_F(DriverRun, AnAnswerAndTheEventBeforeItLeaveWhileTheInputStaysOpen) {
  HeadlessDriver driver(scratch.path() / "driver.out");
  const int id = driver.send("save_api_provider", {{"provider", "qwen"}});
  EXPECT_EQ(driver.answer(id, 20s), R"({"id":1,"ok":"API provider saved successfully"})")
      << driver.output();
  EXPECT_EQ(events_named(driver.output(), "provider-changed"),
            std::vector<json>{json({{"provider", "qwen"}, {"skipLocalPrepare", false}})});
}

// A driver over a private sound server whose default microphone is a test one.
class RecordingDriverRun : public DriverRun {
 protected:
  RecordingDriverRun() {
    pulse.add_microphone("mic1", "Test Mic One");
    pulse.set_default_source("mic1");
  }

  // A recording: started (its answer comes once the capture stream is open), then stopped, after
  // its first level event when `until_a_level`.
  void record_once(bool until_a_level) {
    const int start = driver.send("start_voice_recording");
    EXPECT_NE(driver.answer(start, 30s).find("\"ok\":"), std::string::npos) << driver.output();
    if (until_a_level) {
      EXPECT_TRUE(eventually([&] { return !events_named(driver.output(), "audio-level").empty(); },
                             20s, 50ms))
          << driver.output();
    }
    const int stop = driver.send("stop_voice_recording_and_transcribe");
    EXPECT_NE(driver.answer(stop, 30s), "") << driver.output();
  }

  PulseSession pulse;
  HeadlessDriver driver{scratch.path() / "driver.out"};
};

// The driver sends the audio events as the application sends them to its pages: the device the
// capture stream opened and the levels of the recording.
TEST_F(RecordingDriverRun, ARecordingSendsItsAudioEvents) {
  record_once(true);
  const std::vector<json> devices = events_named(driver.output(), "active-audio-device-changed");
  ASSERT_FALSE(devices.empty()) << driver.output();
  EXPECT_EQ(devices.front(), json({{"device_name", "Test Mic One"}}));
  const std::vector<json> levels = events_named(driver.output(), "audio-level");
  ASSERT_FALSE(levels.empty()) << driver.output();
  EXPECT_TRUE(levels.front()["level"].is_number()) << levels.front().dump();
  EXPECT_TRUE(levels.front()["samples"].is_array()) << levels.front().dump();
  driver.close_input();
  EXPECT_EQ(driver.wait(20s), 0) << driver.output();
}

// A recording leaves the capture stream open for the next one (the microphone is retained); the
// end of the input still stops it and the driver ends. It takes well under a second on an idle
// machine; the bound only keeps a loaded one from failing the check, a stream left running
// holds the driver for ever.
TEST_F(RecordingDriverRun, TheEndOfTheInputAfterARecordingEndsTheDriverAtOnce) {
  record_once(false);
  driver.close_input();
  EXPECT_EQ(driver.wait(10s), 0) << driver.output();
}

}  // namespace
}  // namespace murmurpad::testing
