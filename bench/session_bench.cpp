// The session pool's hand-off from the capture callback: push_session_audio of 10 ms blocks at
// 48 kHz into a recording session followed by one broadcast receiver. It must stay under 10 us
// and one allocation a push ("allocations_per_push"; the stored block and its count share one).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_count.hpp"
#include "log/log.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = kRate / 100;  // 10 ms
// A recording is restarted (outside the timing) after a minute of blocks.
constexpr std::size_t kBlocksPerRecording = 6000;

void BM_PushSessionAudio(benchmark::State& state) {
  log::set_filter(*log::Filter::parse("error"));
  SessionPool pool;
  core::SessionId id = *pool.start_recording("bench");
  std::optional<SessionAudioSubscription> follower = pool.subscribe_session_audio(id);
  const std::vector<float> block(kBlock, 0.25F);
  std::size_t pushes = 0;
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench::allocation_count();
    pool.push_session_audio(block, kRate);
    counted += bench::allocation_count() - before;
    benchmark::DoNotOptimize(follower->live.try_recv());
    if (++pushes % kBlocksPerRecording == 0) {
      state.PauseTiming();
      (void)pool.cancel_recording();
      id = *pool.start_recording("bench");
      follower.reset();
      follower = pool.subscribe_session_audio(id);
      state.ResumeTiming();
    }
  }
  state.counters["allocations_per_push"] =
      static_cast<double>(counted) / static_cast<double>(std::max<std::size_t>(pushes, 1));
}
BENCHMARK(BM_PushSessionAudio);

}  // namespace
}  // namespace murmurpad::sessions

BENCHMARK_MAIN();
