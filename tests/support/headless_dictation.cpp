/*
 * Follows one recording by polling: each wait rereads everything the driver has written so far and
 * looks at its "audio-level" events, so no position in the output is kept between steps. The level
 * check serves as the end-of-tone signal that lets the recording be stopped.
 */
#include "support/headless_dictation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/eventually.hpp"

namespace murmurpad::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// Quiet levels before the first loud one are skipped: 0.0002, 0.3, 0.005, 0.0004 turns true only
// at 0.0004, since 0.005 lies between the two thresholds. A missing or non-numeric level counts as
// 0.0.
bool heard_whole_tone(const std::string& output) {
  bool loud = false;
  for (const json& level : events_named(output, "audio-level")) {
    const json value = level.value("level", json());
    const double reported = value.is_number() ? value.get<double>() : 0.0;
    if (reported > 0.01) loud = true;
    if (loud && reported < 0.001) return true;
  }
  return false;
}

// A failed ASSERT leaves only this function, so a caller with further steps has to check for a
// fatal failure itself.
void dictate_tone(HeadlessDriver& driver, const PulseSession& pulse, const std::string& feed_sink,
                  const std::filesystem::path& tone) {
  const std::string started = driver.ask("start_voice_recording");
  ASSERT_NE(started.find("\"ok\":"), std::string::npos) << started << driver.output();
  // The capture delivers before the tone is played, so that it hears all of it.
  ASSERT_TRUE(
      eventually([&] { return !events_named(driver.output(), "audio-level").empty(); }, 30s, 20ms))
      << driver.output();
  Playback playback = pulse.play(tone, feed_sink);
  ASSERT_TRUE(playback.wait());
  ASSERT_TRUE(eventually([&] { return heard_whole_tone(driver.output()); }, 30s, 20ms))
      << driver.output();
  const std::string stopped = driver.ask("stop_voice_recording_and_transcribe");
  ASSERT_NE(stopped.find("\"ok\":"), std::string::npos) << stopped << driver.output();
}

}  // namespace murmurpad::testing
