// The capture data callback on 10 ms buffers of 48 kHz stereo (gate, down-mix, level tick and
// waveform, collection and hand-off), and the recording end's resampling and WAV encoding of
// 60 s at 48 kHz. "real_time_share" is the callback's time over the audio it handles (it must
// stay below 1 %); "times_real_time" is how much faster than real time the encoding runs (at
// least 200).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/capture_callback.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "audio/recorded_audio.hpp"

namespace murmurpad::audio {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBufferFrames = kRate / 100;  // 10 ms

std::vector<float> sine(std::size_t count, unsigned channels) {
  std::vector<float> samples(count * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.3f * std::sin(static_cast<float>(i / channels) * 0.0575f);
  }
  return samples;
}

void BM_CaptureCallback(benchmark::State& state) {
  PersistentAudioManager& manager = persistent_audio_manager();
  manager.recording.store(true);
  LevelMailbox mailbox;
  CaptureCallback callback(2, kRate, mailbox);
  const std::vector<float> buffer = sine(kBufferFrames, 2);
  std::size_t buffers = 0;
  for (auto _ : state) {
    callback(buffer);
    // Keep the collected list at a steady size, as a recording end would empty it.
    if (++buffers % 6000 == 0) {
      std::lock_guard lock(manager.samples_mutex);
      manager.samples.clear();
    }
  }
  state.counters["real_time_share"] =
      benchmark::Counter(0.01 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureCallback);

void BM_ResampleAndEncode(benchmark::State& state) {
  const std::vector<float> recording = sine(60 * kRate, 1);
  for (auto _ : state) {
    Result<std::string> wav = encode_wav(recording, kRate);
    benchmark::DoNotOptimize(wav);
  }
  state.counters["times_real_time"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::audio

BENCHMARK_MAIN();
