// The persistent capture stream against a private PulseAudio daemon: tones and speech played into
// test microphones arrive as samples and level events, starts are serialised and answer a failed
// open, the idle stream is paused, a removed source breaks the stream and the next start reopens,
// and the device monitor follows a new default source, also across a restart of the server,
// without asking the server while nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_devices.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/device_monitor.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "audio/recorded_audio.hpp"
#include "audio/resample.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "support/audio_event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using testing::RecordedEvent;
using RecordingEvents = testing::AudioEventRecorder;

// The session pool's stand-in: records while `recording` is set and learns of stream errors.
class PoolStandIn final : public RecordingAudioSink {
 public:
  std::atomic<bool> recording{false};
  std::atomic<std::size_t> pushed{0};
  bool is_recording() override { return recording.load(); }
  void push_samples(std::span<const float> mono, std::uint32_t) override {
    pushed.fetch_add(mono.size());
  }
  void on_stream_error(const std::string& error) override {
    std::lock_guard lock(mutex);
    errors.push_back(error);
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> errors;
};

template <class T>
T run(boost::asio::awaitable<T> task) {
  runtime::JoinResult<T> result = runtime::block_on(std::move(task));
  if (!result) throw std::runtime_error(result.error().text());
  return std::move(*result);
}

float rms(std::span<const float> samples) {
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0.0f : float(std::sqrt(sum / samples.size()));
}

// Rising zero crossings per second: the frequency of a clean tone.
double tone_frequency(std::span<const float> samples, std::uint32_t rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
  }
  return double(crossings) * rate / double(samples.size());
}

// The part of a recording that holds sound (above a small threshold).
std::span<const float> sounding(std::span<const float> samples, float threshold = 0.01f) {
  auto loud = [&](float s) { return std::abs(s) > threshold; };
  auto first = std::ranges::find_if(samples, loud);
  if (first == samples.end()) return {};
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  return std::span<const float>(&*first, std::size_t(last - first));
}

// How often the thread of this process with that name gave up the processor of its own accord (a
// wait, a sleep); none when no thread has that name.
std::optional<long> voluntary_switches(const std::string& thread_name) {
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != thread_name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
  }
  return std::nullopt;
}

// A stage of a dictation as the recording start makes it.
log::SpanRef recording_stage() {
  return log::make_span(log::Level::info, "murmurpad_speech_pubsub::tracing_utils", "stage",
                        {{"span_name", "start_recording_session"}});
}

class CaptureStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = std::make_shared<RecordingEvents>();
    ASSERT_TRUE(install_audio_event_sink(events));
    microphone = pulse.add_microphone("mic1", "Test Mic One");
    pulse.set_default_source("mic1");
  }
  void TearDown() override {
    stop_device_monitor();
    release_persistent_audio_stream();
  }

  testing::TempHome home;
  testing::PulseSession pulse;
  testing::TestMicrophone microphone;
  std::shared_ptr<RecordingEvents> events;
};

TEST_F(CaptureStreamTest, ToneArrivesAsSamplesAndLevelsOnlyWhileRecording) {
  ASSERT_TRUE(run(start_persistent_audio_manager()));
  EXPECT_TRUE(capture_stream_open());
  EXPECT_EQ(active_input_device_name(), "Test Mic One");
  ASSERT_EQ(events->named("active-audio-device-changed").size(), 1u);
  EXPECT_EQ(events->named("active-audio-device-changed")[0].payload["device_name"], "Test Mic One");
  // Idle: the stream runs, nothing is collected and no level is sent.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events->named("audio-level").empty());

  const auto tone = testing::make_tone(home.path(), 440, 1.5, 0.5);
  // Taken before the start: the first level may arrive before the start's answer does.
  const auto recording_from = Clock::now();
  Result<std::string> started = run(start_persistent_recording(nullptr));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "录音已开始");
  testing::Playback playback = pulse.play(tone, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  const auto recording_to = Clock::now();
  const RecordedSamples taken = take_recorded_samples();
  EXPECT_EQ(taken.sample_rate, 48000u);
  const std::span<const float> sound = sounding(taken.samples);
  ASSERT_GT(sound.size(), 48000u);
  EXPECT_NEAR(rms(sound), 0.5f / std::sqrt(2.0f), 0.03f);
  EXPECT_NEAR(tone_frequency(sound, 48000), 440.0, 10.0);

  const std::vector<RecordedEvent> levels = events->named("audio-level");
  ASSERT_GE(levels.size(), 2u);
  EXPECT_GE(levels.front().at, recording_from);
  EXPECT_LE(levels.back().at, recording_to + 100ms);
  // The rate while buffers arrive, from the first level to the last.
  const double seconds =
      std::chrono::duration<double>(levels.back().at - levels.front().at).count();
  EXPECT_GE(double(levels.size() - 1) / seconds, 15.0)
      << levels.size() << " in " << seconds << " s";
  EXPECT_GT(seconds, 1.0);
  const auto& last = levels.back().payload;
  EXPECT_LE(last["samples"].size(), 96u);
  const double loudest =
      std::ranges::max(levels, {},
                       [](const RecordedEvent& e) { return e.payload["level"].get<double>(); })
          .payload["level"]
          .get<double>();
  EXPECT_NEAR(loudest, 0.5 / std::sqrt(2.0), 0.05);

  // Ended: no more levels.
  const std::size_t after_end = events->named("audio-level").size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events->named("audio-level").size(), after_end);
}

// What the server says of the capture stream: whether it is paused (corked).
std::optional<bool> capture_corked(testing::PulseSession& pulse) {
  const std::string outputs = pulse.pactl({"list", "source-outputs"});
  const std::size_t stream = outputs.find("Murmurpad capture");
  if (stream == std::string::npos) return std::nullopt;
  const std::size_t start = outputs.rfind("Source Output #", stream);
  const std::size_t corked = outputs.find("Corked: ", start == std::string::npos ? 0 : start);
  if (corked == std::string::npos) return std::nullopt;
  return outputs.compare(corked + 8, 3, "yes") == 0;
}

// Between recordings the stream stays open but paused, which costs the sound server nothing; a
// recording lets it run, and its end pauses it again.
TEST_F(CaptureStreamTest, TheIdleStreamIsPausedAndRunsOnlyForARecording) {
  ASSERT_TRUE(run(start_persistent_audio_manager()));
  EXPECT_EQ(capture_corked(pulse), true);
  Result<std::string> started = run(start_persistent_recording(nullptr));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(capture_corked(pulse), false);
  (void)take_recorded_samples();
  EXPECT_EQ(capture_corked(pulse), true);
  started = run(start_persistent_recording(nullptr));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(capture_corked(pulse), false);
  discard_recording_buffer();
  EXPECT_EQ(capture_corked(pulse), true);
}

TEST_F(CaptureStreamTest, SpeechBecomesASixteenKilohertzWavThatMatchesTheSource) {
  const auto speech =
      testing::make_speech(home.path(), "The quick brown fox jumps over the lazy dog.");
  ASSERT_TRUE(run(start_persistent_recording(nullptr)));
  testing::Playback playback = pulse.play(speech, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  std::this_thread::sleep_for(100ms);
  Result<FinishedRecording> finished = run(finish_recording(true));
  ASSERT_TRUE(finished) << finished.error();
  ASSERT_EQ(finished->audio.segments.size(), 1u);
  const fs::path wav = home.path() / "recorded.wav";
  testing::write_file(wav, finished->audio.segments[0].wav_data);
  const testing::Sound recorded = testing::read_sound(wav);
  EXPECT_EQ(recorded.rate, 16000);

  const testing::Sound source = testing::read_sound(speech);
  const std::vector<float> reference = resample_to_16k(source.samples, std::uint32_t(source.rate));
  const std::span<const float> heard = sounding(recorded.samples);
  const std::span<const float> spoken = sounding(reference);
  ASSERT_FALSE(spoken.empty());
  EXPECT_NEAR(double(heard.size()) / 16000.0, double(spoken.size()) / 16000.0, 0.1);

  // Normalised cross-correlation around the onset alignment.
  double best = 0;
  const std::size_t kMaxLag = 800;  // 50 ms either way
  const std::size_t length = std::min(heard.size(), spoken.size()) - kMaxLag;
  for (std::size_t lag = 0; lag < kMaxLag; ++lag) {
    for (int side = 0; side < 2; ++side) {
      const float* a = heard.data() + (side == 0 ? lag : 0);
      const float* b = spoken.data() + (side == 0 ? 0 : lag);
      double ab = 0, aa = 0, bb = 0;
      for (std::size_t i = 0; i < length; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
      }
      best = std::max(best, ab / std::sqrt(aa * bb));
    }
  }
  EXPECT_GE(best, 0.9);
}

TEST_F(CaptureStreamTest, ConcurrentStartsOpenOneStream) {
  log::ScopedCapture logs;
  auto first = runtime::spawn(start_persistent_audio_manager());
  auto second = runtime::spawn(start_persistent_audio_manager());
  ASSERT_TRUE(first.wait().value());
  ASSERT_TRUE(second.wait().value());
  std::size_t opens = 0;
  for (const log::Record& record : logs.records()) {
    if (record.message == "selected recording device") ++opens;
  }
  EXPECT_EQ(opens, 1u);
  EXPECT_TRUE(capture_stream_open());
}

TEST_F(CaptureStreamTest, RemovedSourceBreaksTheStreamAndTheNextStartReopens) {
  auto pool = std::make_shared<PoolStandIn>();
  ASSERT_TRUE(install_recording_audio_sink(pool));
  ASSERT_TRUE(run(start_persistent_recording(nullptr)));
  pool->recording = true;
  const testing::TestMicrophone second = pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic2");
  pulse.remove_microphone(microphone);
  {
    std::unique_lock lock(pool->mutex);
    ASSERT_TRUE(pool->changed.wait_for(lock, 5s, [&] { return !pool->errors.empty(); }));
    EXPECT_EQ(pool->errors[0],
              "The requested device is no longer available. For example, it has been unplugged.");
  }
  EXPECT_FALSE(capture_stream_open());

  ASSERT_TRUE(run(start_persistent_recording(nullptr)));
  EXPECT_TRUE(capture_stream_open());
  EXPECT_EQ(active_input_device_name(), "Test Mic Two");
  const std::size_t before = pool->pushed.load();
  const auto tone = testing::make_tone(home.path(), 880, 0.5, 0.5);
  ASSERT_TRUE(pulse.play(tone, second.feed_sink).wait());
  EXPECT_GT(pool->pushed.load(), before + 20000);
}

TEST_F(CaptureStreamTest, FailedOpenIsAnErrorAfterTwoAttempts) {
  pulse.remove_microphone(microphone);  // the default source is now no microphone at all
  log::ScopedCapture logs;
  Result<> opened = run(start_persistent_audio_manager());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "找不到可用的输入设备");
  EXPECT_FALSE(capture_stream_open());

  const log::SpanRef stage = recording_stage();
  Result<std::string> started = run(start_persistent_recording(stage));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "找不到可用的输入设备");
  // One for the plain start, two in the recording start's stage.
  std::vector<log::SpanRef> failures;
  for (const log::Record& record : logs.records()) {
    if (record.message == "persistent audio stream failed") failures.push_back(record.span);
  }
  EXPECT_EQ(failures, (std::vector<log::SpanRef>{nullptr, stage, stage}));
  EXPECT_FALSE(persistent_audio_manager().recording.load());
}

// A recording start that has to open the stream logs the open (devices, the chosen device) in
// its own stage, though the open runs on the capture thread.
TEST_F(CaptureStreamTest, TheOpenOfARecordingStartLogsInItsStage) {
  log::ScopedCapture logs;
  const log::SpanRef stage = recording_stage();
  Result<std::string> started = run(start_persistent_recording(stage));
  ASSERT_TRUE(started) << started.error();
  (void)take_recorded_samples();
  for (std::string_view line : {"enumerated input devices", "selected recording device"}) {
    SCOPED_TRACE(line);
    std::vector<log::SpanRef> spans;
    for (const log::Record& record : logs.records()) {
      if (record.message == line) spans.push_back(record.span);
    }
    EXPECT_EQ(spans, std::vector<log::SpanRef>{stage});
  }
}

TEST_F(CaptureStreamTest, DeviceMonitorFollowsANewDefaultSourceWithinTheBound) {
  constexpr auto kBound = 2500ms;  // one poll interval of 2 s, and the handling
  const testing::TestMicrophone second = pulse.add_microphone("mic2", "Test Mic Two");
  ASSERT_TRUE(run(start_persistent_recording(nullptr)));
  EXPECT_EQ(active_input_device_name(), "Test Mic One");
  // The monitor polls as soon as it starts, so a switch right after the start falls at the
  // beginning of a poll interval: the slowest case.
  start_device_monitor(events);
  EXPECT_TRUE(device_monitor_running());

  pulse.set_default_source("mic2");
  const auto switched_at = Clock::now();
  ASSERT_TRUE(events->wait_for("device-switched-successfully", 5000ms));
  const RecordedEvent during_recording = events->named("device-switched-successfully")[0];
  EXPECT_LE(during_recording.at - switched_at, kBound)
      << std::chrono::duration<double>(during_recording.at - switched_at).count() << " s";
  EXPECT_EQ(during_recording.payload["restart"], true);
  EXPECT_FALSE(persistent_audio_manager().recording.load());
  EXPECT_TRUE(persistent_audio_manager().restart_pending.load());

  // The next recording opens the new default and hears its tone, not the old microphone's.
  ASSERT_TRUE(run(start_persistent_recording(nullptr)));
  EXPECT_EQ(active_input_device_name(), "Test Mic Two");
  const auto tone = testing::make_tone(home.path(), 1000, 0.8, 0.5);
  const auto old_tone = testing::make_tone(home.path(), 440, 0.8, 0.5);
  testing::Playback on_old = pulse.play(old_tone, microphone.feed_sink);
  ASSERT_TRUE(pulse.play(tone, second.feed_sink).wait());
  ASSERT_TRUE(on_old.wait());
  const RecordedSamples taken = take_recorded_samples();
  const std::span<const float> heard = sounding(taken.samples);
  ASSERT_GT(heard.size(), 48000u / 2);
  EXPECT_NEAR(tone_frequency(heard, 48000), 1000.0, 15.0);

  // Outside a recording a change closes the stream.
  pulse.set_default_source("mic1");
  const auto switched_back_at = Clock::now();
  ASSERT_TRUE(events->wait_for("device-switched-successfully", 5000ms, 2));
  const RecordedEvent outside_recording = events->named("device-switched-successfully")[1];
  EXPECT_LE(outside_recording.at - switched_back_at, kBound)
      << std::chrono::duration<double>(outside_recording.at - switched_back_at).count() << " s";
  EXPECT_EQ(outside_recording.payload["restart"], false);
  EXPECT_FALSE(capture_stream_open());

  const auto stop_from = Clock::now();
  stop_device_monitor();
  EXPECT_LT(Clock::now() - stop_from, 500ms);
  EXPECT_FALSE(device_monitor_running());
}

TEST_F(CaptureStreamTest, DeviceMonitorSleepsUntilTheServerChangesOrGoesAway) {
  log::ScopedCapture logs;
  start_device_monitor(events);
  // The thread has named itself and made its first look.
  ASSERT_TRUE(testing::eventually([] { return voluntary_switches("device-monitor"); }, 5s));
  std::this_thread::sleep_for(200ms);
  const std::optional<long> before = voluntary_switches("device-monitor");
  // An unchanged server does not wake the thread (a look every 2 s would have, twice).
  std::this_thread::sleep_for(4100ms);
  EXPECT_EQ(voluntary_switches("device-monitor"), before);
  EXPECT_TRUE(events->named("device-switched-successfully").empty());
  // A change does, at once.
  const testing::TestMicrophone second = pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic2");
  ASSERT_TRUE(events->wait_for("device-switched-successfully", 5000ms));
  EXPECT_GT(voluntary_switches("device-monitor"), before);

  // The server goes away and comes back with another default while nothing else of the process
  // asks it anything: the lost connection wakes the monitor, which connects again by itself.
  pulse.restart();
  const testing::TestMicrophone third = pulse.add_microphone("mic3", "Test Mic Three");
  pulse.set_default_source("mic3");
  const auto followed = [&] {
    for (const log::Record& record : logs.records()) {
      if (record.message != "default input device changed") continue;
      for (const log::Field& field : record.fields) {
        if (field.key == "new" && field.value == "Test Mic Three") return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(testing::eventually(followed, 10s));
}

TEST_F(CaptureStreamTest, DeviceMonitorReadsAgainOnANewConnectionToTheServer) {
  constexpr auto kBound = 2500ms;  // one poll interval of 2 s, and the handling
  start_device_monitor(events);
  // A restarted server comes back with another default, and another request connects to it
  // before the monitor looks: the server told the monitor nothing, but its connection is new.
  pulse.restart();
  const testing::TestMicrophone second = pulse.add_microphone("mic2", "Test Mic Two");
  pulse.set_default_source("mic2");
  const std::vector<AudioDevice> devices = enumerate_input_devices();
  ASSERT_EQ(devices.size(), 2u);  // the system default, and the new server's one microphone
  EXPECT_EQ(devices[1].name, "Test Mic Two");
  const auto reconnected_at = Clock::now();

  ASSERT_TRUE(events->wait_for("device-switched-successfully", 5000ms));
  auto after_reconnect = [&] {
    for (const RecordedEvent& event : events->named("device-switched-successfully")) {
      if (event.at >= reconnected_at) return true;
    }
    return false;
  };
  const auto deadline = reconnected_at + 5000ms;
  while (!after_reconnect() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(after_reconnect());
  EXPECT_LE(events->named("device-switched-successfully").back().at - reconnected_at, kBound);
}

TEST_F(CaptureStreamTest, EnumerationListsMicrophonesWithoutMonitors) {
  pulse.add_output("speakers", "Desk Speakers");
  pulse.add_microphone("mic2", "Anna's Mic");
  const std::vector<AudioDevice> closed = enumerate_input_devices();
  std::vector<std::string> names;
  for (const AudioDevice& device : closed) names.push_back(device.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"System Default Device", "Test Mic One", "Anna's Mic"}));
  EXPECT_FALSE(std::ranges::any_of(closed, &AudioDevice::is_active));
  EXPECT_EQ(default_input_device_name(), "Test Mic One");

  ASSERT_TRUE(run(start_persistent_audio_manager()));
  const std::vector<AudioDevice> open = enumerate_input_devices();
  EXPECT_TRUE(open[0].is_active);
  EXPECT_TRUE(open[1].is_active);
  EXPECT_FALSE(open[2].is_active);
  EXPECT_EQ(open[2].id, "annas_mic");
}

}  // namespace
}  // namespace murmurpad::audio
