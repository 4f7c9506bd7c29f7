// One 10 ms chunk at 48 kHz through what a realtime session does before the socket: resampling
// to 16 kHz, PCM16 and the provider's framing. Volcano Engine gathers 3200-byte frames and
// gzips each one; ElevenLabs wraps Base64 PCM in JSON. Each must stay under 1 % of real time,
// that is 100 us per chunk ("realtime_fraction" < 0.01).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "realtime/elevenlabs_realtime.hpp"
#include "realtime/providers/volcano_frames.hpp"
#include "sessions/session_events.hpp"

namespace murmurpad::realtime {
namespace {

constexpr double kChunkSeconds = 0.010;

sessions::AudioChunk speech_chunk() {
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = 0.3F * static_cast<float>((i * 37) % 101) / 101.0F - 0.15F;
  }
  return sessions::new_audio_chunk(block, 48000);
}

void report_fraction(benchmark::State& state, std::chrono::steady_clock::time_point began) {
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  state.counters["realtime_fraction"] =
      spent.count() / (static_cast<double>(state.iterations()) * kChunkSeconds);
}

void BM_VolcanoChunkToFrames(benchmark::State& state) {
  const sessions::AudioChunk chunk = speech_chunk();
  std::string pending;
  std::int32_t sequence = 2;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    append_volcano_audio_chunk(chunk, pending);
    while (pending.size() >= kVolcanoFrameBytes) {
      auto packed = gzip_compress_payload(std::string_view(pending).substr(0, kVolcanoFrameBytes));
      std::string frame = build_volcano_frame(kVolcanoAudioOnlyRequest, kVolcanoFlagSequence,
                                              kVolcanoSerializationNone, sequence++, *packed);
      benchmark::DoNotOptimize(frame.data());
      pending.erase(0, kVolcanoFrameBytes);
    }
  }
  report_fraction(state, began);
}
BENCHMARK(BM_VolcanoChunkToFrames);

void BM_ElevenLabsChunkToMessage(benchmark::State& state) {
  const sessions::AudioChunk chunk = speech_chunk();
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sessions::AudioChunk resampled = sessions::resample_audio_chunk(chunk, 16000);
    std::string message = elevenlabs_audio_message(resampled.samples.view());
    benchmark::DoNotOptimize(message.data());
  }
  report_fraction(state, began);
}
BENCHMARK(BM_ElevenLabsChunkToMessage);

}  // namespace
}  // namespace murmurpad::realtime

BENCHMARK_MAIN();
