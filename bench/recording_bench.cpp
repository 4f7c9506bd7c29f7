// A recording on a private desktop (Xvfb, openbox, session bus, a PulseAudio test microphone that
// hears speech played in a loop): the release build of Murmurpad with a stored key holds the
// default shortcut down, and for 20 s of the recording (after 2 s in which the bubble comes up)
// the share of one core taken by its process, by each web process below it and by the whole
// tree is measured. The floor is `parec` recording the same microphone with the same 10 ms
// fragments over the same 20 s, alone: what the capture itself costs a process. The sound
// server's share in each window is given too, and the application's threads by name
// ("app_thread_<name>_core_percent"). Goal: the tree under 5 % of a core.
// --app=PATH measures another build of the application (default: this build's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_option.hpp"
#include "held_shortcut.hpp"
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

using namespace std::chrono_literals;

constexpr auto kWarmUp = 2s;
constexpr auto kWindow = 20s;
constexpr std::string_view kSessionCreated = "✅ 创建新的录音会话 ID: ";
std::string g_application = testing::kApplication;

// Plays a sound file into a sink again and again until it is destroyed.
class LoopedSound {
 public:
  LoopedSound(const testing::PulseSession& pulse, std::filesystem::path file, std::string sink)
      : thread_([this, &pulse, file = std::move(file), sink = std::move(sink)] {
          while (!stop_) {
            testing::Playback playback = pulse.play(file, sink);
            (void)playback.wait();
          }
        }) {}
  ~LoopedSound() {
    stop_ = true;
    thread_.join();
  }
  LoopedSound(const LoopedSound&) = delete;
  LoopedSound& operator=(const LoopedSound&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The share of one core of each process of the tree under `root` (the root first) and of the
// sound server, over kWindow.
struct Shares {
  double tree = 0;
  std::vector<std::pair<std::string, double>> processes;  // by command name, the root first
  std::map<std::string, double> root_threads;             // the root's threads, by name
  double sound_server = 0;
};

Shares measure(pid_t root, pid_t sound_server) {
  const std::vector<pid_t> processes = bench::process_tree(root);
  std::vector<bench::Counts> before;
  for (pid_t pid : processes) before.push_back(bench::count({pid}));
  const bench::Counts server_before = bench::count({sound_server});
  std::this_thread::sleep_for(kWindow);
  const bench::Counts server_after = bench::count({sound_server});
  const double seconds = std::chrono::duration<double>(kWindow).count();
  Shares shares;
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const bench::Counts after = bench::count({processes[i]});
    const double share = bench::core_share(before[i], after, seconds);
    shares.tree += share;
    shares.processes.emplace_back(i == 0 ? "app" : bench::process_name(processes[i]), share);
    if (i != 0) continue;
    for (const auto& [thread, ran] : after.run_ns) {
      const auto earlier = before[i].run_ns.find(thread);
      const std::uint64_t from = earlier == before[i].run_ns.end() ? 0 : earlier->second;
      if (ran > from)
        shares.root_threads[after.names.at(thread)] += double(ran - from) / 1e9 / seconds;
    }
  }
  shares.sound_server = bench::core_share(server_before, server_after, seconds);
  return shares;
}

void BM_RecordingCpu(benchmark::State& state) {
  for (auto _ : state) {
    testing::TempHome home;
    testing::DesktopSession desktop;
    testing::PulseSession pulse;
    const testing::TestMicrophone microphone = pulse.add_speakers_and_microphone();
    const auto speech = testing::make_speech(
        home.path(), "a recording costs what its capture costs and nothing more than that");
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
    LoopedSound speaking(pulse, speech, microphone.feed_sink);

    Shares application;
    {
      testing::AppProcess app(g_application, {}, home.path() / "app.out");
      const auto log_text = [&] { return testing::daily_log_text(home.path()); };
      if (!bench::pages_loaded(home.path())) {
        state.SkipWithError("the application's pages did not load");
        return;
      }
      (void)bench::settle(app.pid());
      bench::HeldShortcut shortcut;
      if (!shortcut.usable()) {
        state.SkipWithError("no X display");
        return;
      }
      shortcut.press();
      if (!testing::eventually(
              [&] { return log_text().find(kSessionCreated) != std::string::npos; }, 10s, 20ms)) {
        state.SkipWithError("the recording did not start");
        return;
      }
      std::this_thread::sleep_for(kWarmUp);
      application = measure(app.pid(), pulse.daemon_pid());
      const bool still_recording =
          log_text().find("[SessionPool] Recording stopped") == std::string::npos;
      app.signal(SIGTERM);
      (void)app.wait(15s);
      (void)shortcut.release();
      if (!still_recording) {
        state.SkipWithError("the recording ended before the window did");
        return;
      }
    }
    Shares floor;
    {
      // parec asks for fragments of the latency it is given.
      testing::AppProcess parec("/usr/bin/parec",
                                {"--device=" + microphone.source, "--latency-msec=10",
                                 "--format=float32le", "--rate=48000", "--channels=2", "/dev/null"},
                                home.path() / "parec.out");
      std::this_thread::sleep_for(kWarmUp);
      floor = measure(parec.pid(), pulse.daemon_pid());
      parec.signal(SIGTERM);
      (void)parec.wait(15s);
    }
    state.counters["app_tree_core_percent"] = application.tree * 100;
    std::map<std::string, int> seen;
    for (const auto& [name, share] : application.processes) {
      const std::string key = name == "app" ? name : name + "_" + std::to_string(++seen[name]);
      state.counters[key + "_core_percent"] = share * 100;
    }
    for (const auto& [thread, share] : application.root_threads) {
      if (share >= 0.001) state.counters["app_thread_" + thread + "_core_percent"] = share * 100;
    }
    state.counters["app_sound_server_core_percent"] = application.sound_server * 100;
    state.counters["floor_core_percent"] = floor.tree * 100;
    state.counters["floor_sound_server_core_percent"] = floor.sound_server * 100;
    state.counters["tree_ratio"] = application.tree / std::max(floor.tree, 0.0005);
  }
}
BENCHMARK(BM_RecordingCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace murmurpad

int main(int argc, char** argv) {
  return murmurpad::bench::run_with_app_option(argc, argv, murmurpad::g_application);
}
