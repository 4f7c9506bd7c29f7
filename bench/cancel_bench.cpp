// Escape must feel immediate: a recording cancel with muting on, over a private PulseAudio daemon
// whose default output is a null sink, timed from the call to its answer (target: under 450 ms;
// the output restore waits up to 200 ms for the unmute, the cancel cue up to 200 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "audio/mute_guard.hpp"
#include "core/app_state.hpp"
#include "log/log.hpp"
#include "platform/linux/linux_platform.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"
#include "support/pulse_session.hpp"
#include "support/session_neighbours.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

void BM_RecordingCancelWithMuting(benchmark::State& bench) {
  testing::TempHome home;
  testing::PulseSession pulse;
  pulse.add_output("speakers", "Bench Speakers");
  pulse.set_default_sink("speakers");
  platform::init_linux_platform();
  core::AppState state = core::create_app_state(nullptr);
  sessions::SessionPool pool;
  sessions::RecordingEnvironment neighbours =
      sessions::testing::neighbour_environment(state, pool, runtime::global().executor());
  neighbours.transcription = std::make_shared<sessions::testing::IdleTranscription>();
  const sessions::Env env =
      std::make_shared<const sessions::RecordingEnvironment>(std::move(neighbours));
  for (auto _ : bench) {
    const core::SessionId id = *pool.start_recording("bench");
    sessions::set_current_session_id(state, id);
    (void)runtime::block_on(env->mute_guard->acquire(id));
    const auto began = std::chrono::steady_clock::now();
    runtime::JoinResult<Result<std::string>> answer =
        runtime::block_on(sessions::cancel_current_recording(env));
    const auto took = std::chrono::steady_clock::now() - began;
    bench.SetIterationTime(std::chrono::duration<double>(took).count());
    if (!answer || !*answer || **answer != "Recording cancelled") bench.SkipWithError("the cancel failed");
    pool.recycle();
  }
}
BENCHMARK(BM_RecordingCancelWithMuting)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("error"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  murmurpad::runtime::global().shutdown();
  return 0;
}
