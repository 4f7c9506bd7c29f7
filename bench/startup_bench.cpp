// Start-up and memory of the release build of Murmurpad on a private desktop (Xvfb, openbox,
// session bus, a PulseAudio test microphone), against the floor of the desktop benchmarks
// (floor_window: one GTK window with one web view on a small local page), started in turn, one
// round to warm the caches first and then kRuns rounds. The application starts without a stored
// key, so its main window shows, as the floor's does.
//
// Start-up is the time from the process start to its page settled: for the application the main
// page's "page-settled" event (sent once its first render and the back-end answers it waited for
// are in, and logged by the bridge), for the floor its page's load finished ("ready" on its
// output). Both are seen by polling every kPoll. Memory is the proportional set size of the
// process and every process below it (its web processes), read kQuiet after it settled, and their
// private memory apart: PSS splits the shared libraries with whatever else runs meanwhile.
// Medians and their ratios to the floor; the processes of the application's last run apart.
// Goals: start-up within 1.5 times the floor, memory within 1.6 times. --app=PATH measures another
// build of the application (default: this build's), so two builds can be compared on one machine.
//
// The main page's start pauses twice before it shows, 100 ms once its texts are in and 100 ms
// before the page replaces the loading skeleton. A third program, the floor held back by those
// pauses after its load (paced floor), is the least start-up any page that takes them can have:
// its ratio to the floor is the part of start_ratio that no work on the page can remove.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app_option.hpp"
#include "process_tree.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr auto kPoll = 10ms;
constexpr auto kQuiet = 2s;
constexpr auto kLimit = 90s;
// The build of the application measured (--app=PATH).
std::string g_application = testing::kApplication;
// The bridge's line for the main page's event.
constexpr const char* kSettledLine = "Page of window main settled";
// The main page's two pauses at start, together.
constexpr const char* kPagePauses = "--pause-ms=200";

struct ProcessMemory {
  std::string name;
  double megabytes = 0;  // proportional
};

struct Start {
  double seconds = 0;
  double megabytes = 0;         // proportional, the whole tree
  double unique_megabytes = 0;  // private pages, the whole tree
  std::vector<ProcessMemory> processes;
};

std::optional<double> seconds_until(Clock::time_point start, const auto& settled) {
  while (Clock::now() - start < kLimit) {
    if (settled()) return std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(kPoll);
  }
  return std::nullopt;
}

Start memory_of(pid_t root, double seconds) {
  std::this_thread::sleep_for(kQuiet);
  Start start;
  start.seconds = seconds;
  for (pid_t pid : bench::process_tree(root)) {
    const bench::Memory memory = bench::memory_of(pid);
    const double megabytes = double(memory.pss) / 1e6;
    start.processes.push_back({bench::process_name(pid), megabytes});
    start.megabytes += megabytes;
    start.unique_megabytes += double(memory.uss) / 1e6;
  }
  return start;
}

std::optional<Start> start_application(const testing::TempHome& home) {
  const fs::path log = testing::daily_log_file(home.path());
  std::error_code ignored;
  fs::remove(log, ignored);  // the settled line of this start is the only one
  const Clock::time_point begun = Clock::now();
  testing::AppProcess app(g_application, {}, home.path() / "app.out");
  const std::optional<double> seconds = seconds_until(begun, [&] {
    return testing::daily_log_text(home.path()).find(kSettledLine) != std::string::npos;
  });
  std::optional<Start> start;
  if (seconds) start = memory_of(app.pid(), *seconds);
  app.signal(SIGTERM);
  (void)app.wait(15s);
  return start;
}

// The floor as it is, or paced: held back by the main page's pauses, whose memory is the floor's.
enum class Floor { plain, paced };

std::optional<Start> start_floor(const testing::TempHome& home, Floor kind) {
  const fs::path floor = fs::read_symlink("/proc/self/exe").parent_path() / "floor_window";
  std::vector<std::string> arguments;
  if (kind == Floor::paced) arguments.emplace_back(kPagePauses);
  const Clock::time_point begun = Clock::now();
  testing::AppProcess window(floor.string(), std::move(arguments), home.path() / "floor.out");
  const std::optional<double> seconds =
      seconds_until(begun, [&] { return window.output().find("ready") != std::string::npos; });
  if (!seconds) return std::nullopt;
  if (kind == Floor::plain) return memory_of(window.pid(), *seconds);
  Start start;
  start.seconds = *seconds;
  return start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_StartupAgainstFloor(benchmark::State& state) {
  for (auto _ : state) {
    testing::TempHome home;
    testing::DesktopSession desktop;
    testing::PulseSession pulse;
    pulse.add_microphone("mic1", "Test Mic One");
    pulse.set_default_source("mic1");

    std::vector<double> app_seconds, app_megabytes, app_unique, floor_seconds, floor_megabytes,
        floor_unique, paced_seconds;
    std::vector<ProcessMemory> last_processes;
    for (int run = 0; run <= kRuns; ++run) {
      const std::optional<Start> app = start_application(home);
      if (!app) {
        state.SkipWithError("the application's main page did not settle");
        return;
      }
      const std::optional<Start> floor = start_floor(home, Floor::plain);
      const std::optional<Start> paced = start_floor(home, Floor::paced);
      if (!floor || !paced) {
        state.SkipWithError("the floor window did not load its page");
        return;
      }
      if (run == 0) continue;  // the warm-up runs
      app_seconds.push_back(app->seconds);
      app_megabytes.push_back(app->megabytes);
      app_unique.push_back(app->unique_megabytes);
      floor_seconds.push_back(floor->seconds);
      floor_megabytes.push_back(floor->megabytes);
      floor_unique.push_back(floor->unique_megabytes);
      paced_seconds.push_back(paced->seconds);
      last_processes = app->processes;
    }
    const double app_start = median(app_seconds);
    const double floor_start = median(floor_seconds);
    const double app_memory = median(app_megabytes);
    const double floor_memory = median(floor_megabytes);
    state.counters["app_start_s"] = app_start;
    state.counters["floor_start_s"] = floor_start;
    state.counters["start_ratio"] = app_start / floor_start;
    state.counters["paced_floor_start_s"] = median(paced_seconds);
    state.counters["paced_floor_ratio"] = median(paced_seconds) / floor_start;
    state.counters["start_ratio_to_paced"] = app_start / median(paced_seconds);
    state.counters["app_pss_mb"] = app_memory;
    state.counters["floor_pss_mb"] = floor_memory;
    state.counters["pss_ratio"] = app_memory / floor_memory;
    state.counters["app_uss_mb"] = median(app_unique);
    state.counters["floor_uss_mb"] = median(floor_unique);
    state.counters["uss_ratio"] = median(app_unique) / median(floor_unique);
    std::map<std::string, int> seen;
    for (const ProcessMemory& process : last_processes) {
      const std::string key =
          "app_pss_" + process.name + "_" + std::to_string(++seen[process.name]);
      state.counters[key + "_mb"] = process.megabytes;
    }
  }
}
BENCHMARK(BM_StartupAgainstFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  murmurpad::g_application =
      murmurpad::bench::take_app_option(argc, argv, murmurpad::g_application);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
