// The realtime session's per-chunk path: resampling a 10 ms block at 48 kHz to 16 kHz, its PCM
// form and the silence gate's feed together must stay under 5 us with no allocation beyond the
// two results ("allocations_per_chunk" <= 2); storing a 2,000-character text with inline tags in
// the result buffer must stay under 50 us.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "log/log.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/result_buffer.hpp"
#include "realtime/silence_gate.hpp"
#include "sessions/session_events.hpp"

namespace murmurpad::realtime {
namespace {

void BM_ChunkToWire(benchmark::State& state) {
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.001F * static_cast<float>(i % 7);
  const sessions::AudioChunk chunk = sessions::new_audio_chunk(block, 48000);
  // A gate that never opens scans every sample, its worst case.
  SilenceGate gate;
  const std::uint64_t before = bench::allocation_count();
  for (auto _ : state) {
    gate.feed(chunk);
    sessions::AudioChunk resampled = sessions::resample_audio_chunk(chunk, 16000);
    std::string bytes = f32_to_pcm16_bytes(resampled.samples.view());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["allocations_per_chunk"] =
      static_cast<double>(bench::allocation_count() - before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChunkToWire);

void BM_StoreTaggedText(benchmark::State& state) {
  log::set_filter(*log::Filter::parse("error"));
  std::string text;
  while (text.size() < 2000) text += "Hello there, this is dictated text.<end>你好<end>世界 <x>\n";
  text.resize(2000);
  RealtimeResultBuffer buffer("soniox", "realtime");
  for (auto _ : state) {
    RealtimeSnapshot snapshot = buffer.store_realtime_text(text, true);
    benchmark::DoNotOptimize(snapshot.text.data());
  }
}
BENCHMARK(BM_StoreTaggedText);

}  // namespace
}  // namespace murmurpad::realtime

BENCHMARK_MAIN();
