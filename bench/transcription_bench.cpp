// The transcription system's hot paths: a finished 60-second recording at 48 kHz from
// transcribe_audio_data to its task in the queue must stay under 100 ms (release build), and an
// idle worker must pick a queued task up within 10 ms (it waits on the queue, it does not poll).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "support/session_neighbours.hpp"
#include "support/temp_home.hpp"
#include "telemetry/user_stats_store.hpp"
#include "transcription/recording_preparation.hpp"
#include "transcription/transcription_neighbour.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::transcription {
namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock ticks at which a worker entered the dispatch stub; 0 means no task has started
// since the last reset. Atomic because a worker stores it while the benchmark's thread polls it.
std::atomic<std::int64_t> dispatched_at{0};

// Nothing is sent anywhere: the task is answered at once and only its start is noted.
SystemServices bench_services() {
  // Starts from the application's own services and replaces only the ones assigned below; the rest
  // keep their normal behaviour.
  SystemServices services = application_services();
  services.current_provider = [] { return std::optional<std::string>("groq"); };
  services.start_result_pipeline = [] {};
  services.has_app = [] { return false; };
  services.record_transcription_in_history = [](HistoryEntry) -> Result<> { return {}; };
  services.processing_complete = [](const core::SessionId&, std::uint64_t) {};
  services.release_tray_transcribing_when_idle = [] {};
  services.dispatch =
      [](std::string, TranscriptionRequest,
         core::CancelScope) -> boost::asio::awaitable<Result<BatchTranscriptionResult>> {
    dispatched_at = Clock::now().time_since_epoch().count();
    co_return BatchTranscriptionResult{"text", false};
  };
  return services;
}

// The members are built before the constructor body runs, and home before manager, so the
// temporary home is in place when the key file is written and the manager is initialized.
struct Setup {
  Setup() {
    log::set_filter(*log::Filter::parse("error"));
    (void)core::save_provider_api_key_file("groq", "gsk_bench_key_0123456789");
    core::initialize_provider_manager(
        core::ProviderManagerHost{runtime::global().executor(), {}, {}});
    sessions::RecordingEnvironment env = sessions::testing::neighbour_environment(
        core::create_app_state(telemetry::make_user_stats_store()), sessions::global_session_pool(),
        runtime::global().executor());
    env.transcription = make_transcription_service(manager);
    (void)sessions::install_recording_environment(std::move(env));
    (void)runtime::block_on(manager.initialize());
  }
  murmurpad::testing::TempHome home;
  GlobalTranscriptionManager manager{runtime::global().executor(), bench_services()};
};

Setup& setup() {
  // One instance serves both benchmarks and is never deleted, so no destructor of the manager or
  // the home runs at process exit.
  static Setup* const instance = new Setup();
  return *instance;
}

std::vector<float> speech(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    // A steady tone: 0.05 radians a sample is about 382 Hz at 48 kHz, with a peak of 0.3, well
    // inside the range of -1 to 1.
    out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  }
  return out;
}

void BM_SixtySecondsAt48kHzToQueuedTask(benchmark::State& bench) {
  Setup& s = setup();
  const std::vector<float> samples = speech(60 * 48000);
  std::size_t n = 0;
  for (auto _ : bench) {
    // The counter fills the last twelve digits, so the first id ends in 000000000001 and no two
    // iterations of a run share a session.
    const core::SessionId id = fmt::format("00000000-0000-4000-8000-{:012d}", ++n);
    sessions::TraceContext trace;
    trace.request_id = "bench";
    auto done = runtime::block_on(transcribe_audio_data(
        s.manager, sessions::recording_environment(), trace, id, samples, 48000));
    // The outer check covers block_on itself, the inner one the answer of transcribe_audio_data.
    if (!done || !*done) bench.SkipWithError("the recording was not queued");
  }
}
BENCHMARK(BM_SixtySecondsAt48kHzToQueuedTask)->Unit(benchmark::kMillisecond);

void BM_IdleWorkerPicksUpATask(benchmark::State& bench) {
  Setup& s = setup();
  // Starts far above the other benchmark's counter, which begins at 1, to keep the session ids of
  // the two apart.
  std::size_t n = 1'000'000;
  for (auto _ : bench) {
    // The workers are idle again before the task is queued.
    bench.PauseTiming();
    // A query that yields no value counts as pending, so the loop goes on waiting instead of
    // measuring against a busy worker. Tasks left by the other benchmark are waited for as well.
    while (runtime::block_on(s.manager.has_pending_transcription_tasks()).value_or(true)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reset only after the queue has drained and before the new task is queued; otherwise the wait
    // below could end on an earlier task's time.
    dispatched_at = 0;
    audio::CompletedRecording recording;
    recording.segments.push_back(audio::AudioSegment{.wav_data = "RIFF"});
    recording.extras.session_id = fmt::format("00000000-0000-4000-8000-{:012d}", ++n);
    TranscriptionRequest request{.api_key = "key",
                                 .model = "model",
                                 .language = "auto",
                                 .vocabulary = "",
                                 .provider_id = "groq",
                                 .target_language = std::nullopt,
                                 .temperature = 0.1f};
    bench.ResumeTiming();
    // Taken before queue_recording, so the measured time includes the cost of queueing as well as
    // the worker's wake-up.
    const auto queued = Clock::now();
    (void)runtime::block_on(s.manager.queue_recording(std::move(recording), std::move(request)));
    while (dispatched_at.load() == 0) std::this_thread::yield();
    // The end time is the one the worker stored, so a delay in this thread noticing it adds
    // nothing. Both values are ticks of the same clock: queued at 5,000,000 ns and dispatched at
    // 5,040,000 ns gives 0.00004 s, shown as 40 µs.
    bench.SetIterationTime(std::chrono::duration<double>(Clock::duration(dispatched_at.load()) -
                                                         queued.time_since_epoch())
                               .count());
  }
}
BENCHMARK(BM_IdleWorkerPicksUpATask)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurpad::transcription

BENCHMARK_MAIN();
