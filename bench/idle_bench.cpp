// An idle application on a private desktop (Xvfb, openbox, session bus, a PulseAudio test
// microphone): the release build of Murmurpad with a stored key (the main window stays hidden) and
// its capture stream open, against the floor of the desktop benchmarks (floor_window: one GTK
// window with one web view on a small local page), each measured alone for 20 s once its start-up
// is over: its pages have loaded (the main page settled and the bubble's mounted; the floor's
// loaded) and then its web processes have run for under a millisecond in 5 s. After the pages
// load, the web engine's allocator and collector keep the web processes busy for half a minute or
// so; a start that never quiets is measured after 90 s, and "..._settle_s" tells how long the
// quiet took to come. Per second: the wake-ups (voluntary context switches of every thread) and the
// share of one core, of the process alone, with its web processes, and of each web process apart;
// and the wake-ups of the application's threads, summed by thread name ("app_thread_<name>_...").
// The sound server is counted in the same window ("..._sound_server_..."): what an open capture
// stream costs is paid there, and "..._whole_wakeups_per_s" is the tree and the sound server
// together. Goals: under 5 wake-ups a second and under 0.5 % of a core for the application's
// process.
// --app=PATH measures another build of the application (default: this build's).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_option.hpp"
#include "process_times.hpp"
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

constexpr auto kWindow = 20s;
// The build of the application measured (--app=PATH).
std::string g_application = testing::kApplication;

using bench::added_between;
using bench::count;
using bench::Counts;

struct Idle {
  double wakeups_per_second = 0;
  double core_share = 0;  // 0..1
  // The wake-ups a second of the process's threads, summed over the threads of each name.
  std::map<std::string, double> wakeups_by_thread;
};

Idle idle_between(const Counts& before, const Counts& after, double seconds) {
  Idle idle{double(added_between(before.switches, after.switches)) / seconds,
            bench::core_share(before, after, seconds),
            {}};
  for (const auto& [thread, switches] : after.switches) {
    const auto earlier = before.switches.find(thread);
    const std::uint64_t from = earlier == before.switches.end() ? 0 : earlier->second;
    if (switches > from)
      idle.wakeups_by_thread[after.names.at(thread)] += double(switches - from) / seconds;
  }
  return idle;
}

// The process alone, with every process below it, and each of those apart (its web processes,
// by name).
struct IdleTree {
  double settle_seconds = 0;
  Idle process;
  Idle tree;
  std::vector<std::pair<std::string, Idle>> below;
  Idle sound_server;  // the sound server in the same window
};

IdleTree measure_idle(pid_t root, pid_t sound_server) {
  const std::vector<pid_t> processes = bench::process_tree(root);
  std::vector<Counts> before;
  for (pid_t pid : processes) before.push_back(count({pid}));
  const Counts tree_before = count(processes);
  const Counts server_before = count({sound_server});
  std::this_thread::sleep_for(kWindow);
  const Counts server_after = count({sound_server});
  const Counts tree_after = count(processes);
  const double seconds = std::chrono::duration<double>(kWindow).count();
  IdleTree idle;
  idle.tree = idle_between(tree_before, tree_after, seconds);
  idle.sound_server = idle_between(server_before, server_after, seconds);
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const Idle alone = idle_between(before[i], count({processes[i]}), seconds);
    if (i == 0) {
      idle.process = alone;
    } else {
      idle.below.emplace_back(bench::process_name(processes[i]), alone);
    }
  }
  return idle;
}

// Counters of each process below the measured one: "<prefix><name>_<n>_wakeups_per_s" and
// "..._core_percent".
void count_below(benchmark::State& state, const std::string& prefix, const IdleTree& idle) {
  std::map<std::string, int> seen;
  for (const auto& [name, alone] : idle.below) {
    const std::string key = prefix + name + "_" + std::to_string(++seen[name]);
    state.counters[key + "_wakeups_per_s"] = alone.wakeups_per_second;
    state.counters[key + "_core_percent"] = alone.core_share * 100;
  }
}

fs::path beside_this_program(const std::string& name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

void BM_IdleApplication(benchmark::State& state) {
  for (auto _ : state) {
    testing::TempHome home;
    testing::DesktopSession desktop;
    testing::PulseSession pulse;
    pulse.add_microphone("mic1", "Test Mic One");
    pulse.set_default_source("mic1");
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));

    IdleTree application;
    {
      testing::AppProcess app(g_application, {}, home.path() / "app.out");
      if (!bench::pages_loaded(home.path())) {
        state.SkipWithError("the application's pages did not load");
        return;
      }
      const double settled = bench::settle(app.pid());
      application = measure_idle(app.pid(), pulse.daemon_pid());
      application.settle_seconds = settled;
      if (pulse.pactl({"list", "source-outputs"}).find("Murmurpad capture") == std::string::npos) {
        state.SkipWithError("the capture stream was not open");
        return;
      }
      app.signal(SIGTERM);
      (void)app.wait(15s);
    }
    IdleTree floor;
    {
      testing::AppProcess window(beside_this_program("floor_window"), {},
                                 home.path() / "floor.out");
      if (!testing::eventually([&] { return window.output().find("ready") != std::string::npos; },
                               60s)) {
        state.SkipWithError("the floor window did not load its page");
        return;
      }
      const double settled = bench::settle(window.pid());
      floor = measure_idle(window.pid(), pulse.daemon_pid());
      floor.settle_seconds = settled;
    }
    state.counters["app_settle_s"] = application.settle_seconds;
    state.counters["floor_settle_s"] = floor.settle_seconds;
    state.counters["app_wakeups_per_s"] = application.process.wakeups_per_second;
    state.counters["app_core_percent"] = application.process.core_share * 100;
    state.counters["app_tree_wakeups_per_s"] = application.tree.wakeups_per_second;
    state.counters["app_tree_core_percent"] = application.tree.core_share * 100;
    state.counters["floor_wakeups_per_s"] = floor.process.wakeups_per_second;
    state.counters["floor_tree_wakeups_per_s"] = floor.tree.wakeups_per_second;
    state.counters["floor_tree_core_percent"] = floor.tree.core_share * 100;
    state.counters["tree_wakeups_ratio"] =
        application.tree.wakeups_per_second / std::max(floor.tree.wakeups_per_second, 0.01);
    state.counters["app_sound_server_wakeups_per_s"] = application.sound_server.wakeups_per_second;
    state.counters["floor_sound_server_wakeups_per_s"] = floor.sound_server.wakeups_per_second;
    const double app_whole =
        application.tree.wakeups_per_second + application.sound_server.wakeups_per_second;
    const double floor_whole =
        floor.tree.wakeups_per_second + floor.sound_server.wakeups_per_second;
    state.counters["app_whole_wakeups_per_s"] = app_whole;
    state.counters["floor_whole_wakeups_per_s"] = floor_whole;
    state.counters["whole_wakeups_ratio"] = app_whole / std::max(floor_whole, 0.01);
    for (const auto& [thread, wakeups] : application.process.wakeups_by_thread) {
      state.counters["app_thread_" + thread + "_wakeups_per_s"] = wakeups;
    }
    count_below(state, "app_", application);
    count_below(state, "floor_", floor);
  }
}
BENCHMARK(BM_IdleApplication)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  return murmurpad::bench::run_with_app_option(argc, argv, murmurpad::g_application);
}
