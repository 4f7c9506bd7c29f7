// SubRip output of a long timed transcript: 10,000 segments must convert in under 5 ms.
#include <benchmark/benchmark.h>

#include "history/subtitles.hpp"

namespace murmurpad::history {
namespace {

providers::TimedTranscriptionResult long_transcript() {
  providers::TimedTranscriptionResult result;
  // Segments start 2.5 s apart and last 2.25 s, leaving a gap of 0.25 s: number 3 runs from 7.5 to
  // 9.75. The last one starts at 24997.5 s, or 6:56:37.5, so the hours field is exercised too.
  for (int i = 0; i < 10000; ++i) {
    providers::TranscriptionSegment segment;
    segment.start = i * 2.5;
    segment.end = i * 2.5 + 2.25;
    segment.text = " A subtitle line of ordinary length, number " + std::to_string(i) + ". ";
    result.segments.push_back(std::move(segment));
  }
  return result;
}

void BM_ConvertToSrt(benchmark::State& state) {
  // Built once before the loop, so only the conversion is timed.
  const providers::TimedTranscriptionResult result = long_transcript();
  for (auto _ : state) {
    std::string text = convert_to_srt(result);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ConvertToSrt)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::history

BENCHMARK_MAIN();
