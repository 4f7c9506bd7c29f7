// From a recording's start to its first buffer, against a private PulseAudio daemon with two test
// microphones. Between recordings the capture stream takes long fragments (half a second); a start
// first switches it to the recording's short ones, dropping what the server gathered for the idle
// fragment, and the recording's first buffer is the first delivery after that. The floor, in the
// same trial, is a stream that takes short fragments all the time (as the stream did before idle
// streams took long ones): its first buffer after the start is simply the next delivery. Each
// stream has a microphone of its own: a source serves all its streams at the shortest latency any
// of them asks for, so on one source the idle stream would be woken at the floor's rate.
// "switch_ms" and "floor_ms" are medians over the iterations, "…_max_ms" the longest; "ratio" is
// the median switch over the median floor. "corked_…" is the same start of a stream that is paused
// (corked) between recordings, as the application's is, so that it costs the sound server nothing:
// its start also lets it run again, and its ratio is over the floor timed from its own start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/pulse_record_stream.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::pulse {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A capture stream whose data callback only notes when it ran.
class TimedStream {
 public:
  TimedStream() {
    auto created = RecordStream::create(
        {.rate = 48000, .channels = 2},
        [this](std::span<const float>) {
          last_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        },
        nullptr);
    if (created) stream_ = std::move(*created);
  }
  bool start(const std::string& source) { return stream_ && stream_->start(source); }
  RecordStream& stream() { return *stream_; }

  // Milliseconds from `from` to the first delivery after it; a negative value when none came
  // within a second.
  double first_delivery_after(Clock::time_point from) const {
    const Clock::time_point limit = from + 1s;
    while (Clock::now() < limit) {
      const Clock::time_point at{Clock::duration(last_.load(std::memory_order_acquire))};
      if (at > from) return std::chrono::duration<double, std::milli>(at - from).count();
      std::this_thread::sleep_for(200us);
    }
    return -1.0;
  }

 private:
  std::atomic<Clock::rep> last_{0};
  std::unique_ptr<RecordStream> stream_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void BM_RecordingStartToFirstBuffer(benchmark::State& state) {
  testing::TempHome home;
  testing::PulseSession pulse;
  pulse.add_microphone("mic1", "Test Microphone");
  pulse.add_microphone("mic2", "Floor Microphone");
  pulse.add_microphone("mic3", "Paused Microphone");
  TimedStream idle;
  TimedStream floor;
  TimedStream paused;
  if (!idle.start("mic1") || !floor.start("mic2") || !paused.start("mic3") ||
      !floor.stream().use_fragment(kRecordingFragment, false) ||
      !paused.stream().set_corked(true)) {
    state.SkipWithError("the capture streams did not start");
    return;
  }
  std::vector<double> switched;
  std::vector<double> floors;
  std::vector<double> resumed;
  std::vector<double> resumed_floors;
  for (auto _ : state) {
    // Settled into the idle rhythm, as between two dictations.
    std::this_thread::sleep_for(1200ms);
    const Clock::time_point start = Clock::now();
    if (!idle.stream().use_fragment(kRecordingFragment, true)) {
      state.SkipWithError("the fragment change failed");
      return;
    }
    const double switch_ms = idle.first_delivery_after(start);
    const double floor_ms = floor.first_delivery_after(start);
    const Clock::time_point resume = Clock::now();
    if (!paused.stream().use_fragment(kRecordingFragment, true) ||
        !paused.stream().set_corked(false)) {
      state.SkipWithError("the paused stream did not resume");
      return;
    }
    const double resume_ms = paused.first_delivery_after(resume);
    const double resume_floor_ms = floor.first_delivery_after(resume);
    if (switch_ms < 0 || floor_ms < 0 || resume_ms < 0 || resume_floor_ms < 0) {
      state.SkipWithError("no buffer arrived within a second");
      return;
    }
    state.SetIterationTime(switch_ms / 1000.0);
    switched.push_back(switch_ms);
    floors.push_back(floor_ms);
    resumed.push_back(resume_ms);
    resumed_floors.push_back(resume_floor_ms);
    (void)idle.stream().use_fragment(kIdleFragment, false);
    (void)paused.stream().set_corked(true);
    (void)paused.stream().use_fragment(kIdleFragment, false);
  }
  const auto report = [&](const std::string& prefix, const std::vector<double>& times,
                          const std::vector<double>& floor_times) {
    const double time_median = median(times);
    const double floor_median = median(floor_times);
    state.counters[prefix + "switch_ms"] = time_median;
    state.counters[prefix + "switch_max_ms"] = std::ranges::max(times);
    state.counters[prefix + "floor_ms"] = floor_median;
    state.counters[prefix + "floor_max_ms"] = std::ranges::max(floor_times);
    state.counters[prefix + "ratio"] = floor_median > 0 ? time_median / floor_median : 0.0;
  };
  report("", switched, floors);
  report("corked_", resumed, resumed_floors);
}
BENCHMARK(BM_RecordingStartToFirstBuffer)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurpad::platform::pulse

BENCHMARK_MAIN();
