// The recording end on collected samples: the silence event, an empty recording, and the WAV
// files written for the transcription system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "audio/audio_sinks.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "audio/recorded_audio.hpp"
#include "runtime/task.hpp"
#include "support/audio_event_recorder.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::audio {
namespace {

using Events = testing::AudioEventRecorder;

// Runs the end of a recording without any capture: collected puts a rate and samples into the
// shared manager, and finish blocks until finish_recording has dealt with them. Each finish
// therefore needs its own collected before it. Events go to a recorder that keeps them across the
// steps of a test, so counts add up. The WAV test passes its samples directly and does not touch
// the manager.
void collected(std::vector<float> samples, std::uint32_t rate) {
  PersistentAudioManager& manager = persistent_audio_manager();
  manager.sample_rate.store(rate);
  std::lock_guard lock(manager.samples_mutex);
  manager.samples = std::move(samples);
}

Result<FinishedRecording> finish(bool notify_silent) {
  // The outer value() opens what block_on returns; the Result inside is the recording's own and
  // still carries its error.
  return runtime::block_on(finish_recording(notify_silent)).value();
}

TEST(RecordingEnd, SilenceIsReportedOnlyForAStopOfOneSecondOrMore) {
  testing::TempHome home;
  auto events = std::make_shared<Events>();
  // Installed before the first finish, since the test also has to prove that the early ones report
  // nothing.
  ASSERT_TRUE(install_audio_event_sink(events));

  collected(std::vector<float>(14400, 0.0f), 16000);  // 0.9 s
  ASSERT_TRUE(finish(true));
  collected(std::vector<float>(16000, 0.0f), 16000);  // 1.0 s, but a cancel
  ASSERT_TRUE(finish(false));
  EXPECT_TRUE(events->all().empty());

  collected(std::vector<float>(16000, 0.0f), 16000);
  Result<FinishedRecording> finished = finish(true);
  ASSERT_TRUE(finished) << finished.error();
  const std::vector<testing::RecordedEvent> seen = events->all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "recording_silent");
  EXPECT_EQ(
      seen[0].payload.dump(),
      R"({"device":"默认麦克风","permission":"unknown","duration_secs":1.0,"rms":0.0,"max_amplitude":0.0})");
  // Silence is reported but is not an error: the recording still comes back with its rate and one
  // segment.
  EXPECT_EQ(finished->sample_rate, 16000u);
  EXPECT_EQ(finished->audio.segments.size(), 1u);

  collected({}, 16000);
  Result<FinishedRecording> empty = finish(true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "audio.error.trimmed_empty");
  // Still the one event from before: an empty recording ends in an error and is not reported as
  // silence.
  EXPECT_EQ(events->all().size(), 1u);
}

TEST(RecordingEnd, SavedWavFilesAreNewPrivateFiles) {
  testing::TempHome home;
  Result<std::filesystem::path> first =
      runtime::block_on(save_audio_to_wav(std::vector<float>(48000, 0.1f), 48000)).value();
  Result<std::filesystem::path> second =
      runtime::block_on(save_audio_to_wav(std::vector<float>(800, 0.1f), 8000)).value();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  for (const auto& path : {*first, *second}) {
    EXPECT_TRUE(path.filename().string().starts_with(".tmp"));
    EXPECT_EQ(path.extension(), ".wav");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
  }
  // 44 bytes of header and two bytes a sample: the 48000 samples at 48 kHz are brought down to
  // 16000, which makes 32000 bytes.
  EXPECT_EQ(std::filesystem::file_size(*first), 44u + 32000u);
  // A lower rate is not raised: the 800 samples at 8 kHz stay 800 and take 1600 bytes.
  EXPECT_EQ(std::filesystem::file_size(*second), 44u + 1600u);
  Result<std::filesystem::path> empty = runtime::block_on(save_audio_to_wav({}, 16000)).value();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "audio.error.trimmed_empty");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(first->parent_path())) {
    if (entry.path().extension() == ".wav") ++files;
  }
  // Only the two good saves count, so the refused empty one left no file behind.
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace murmurpad::audio
