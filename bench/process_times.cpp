/*
 * Samples what processes have used from /proc and turns two samples into the use between them. A
 * sample holds run time and voluntary switches by thread, under "pid/tid" keys, and CPU ticks
 * summed over the processes. The waiting for a quiet start builds on the same samples, taken of
 * the processes below the root. It should follow the wait for the pages: with no processes below
 * the root yet, the first window already counts as quiet.
 */
#include "process_times.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "process_tree.hpp"
#include "support/app_process.hpp"
#include "support/eventually.hpp"

namespace murmurpad::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kQuietWindow = 5s;
// One millisecond in the 5 s window, summed over the threads, is 0.02 % of a core.
constexpr std::uint64_t kQuietRunNs = 1'000'000;
constexpr auto kSettleLimit = 90s;

}  // namespace

Counts count(const std::vector<pid_t>& processes) {
  Counts counts;
  for (pid_t pid : processes) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    // With an error code the iterator does not throw when the process has gone; the loop then has
    // no entries.
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(dir / "task", error)) {
      const std::string key = std::to_string(pid) + "/" + task.path().filename().string();
      std::ifstream schedstat(task.path() / "schedstat");
      if (std::uint64_t ran = 0; schedstat >> ran) counts.run_ns[key] = ran;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Name:")) {
          // The main thread carries the program's name; it is the GTK main loop.
          const bool main_thread = task.path().filename() == std::to_string(pid);
          counts.names[key] = main_thread ? "main" : line.substr(line.find_first_not_of(" \t", 5));
        } else if (line.starts_with("voluntary_ctxt_switches:")) {
          // The prefix test does not match the "nonvoluntary_ctxt_switches:" line, and stoull
          // skips the tab before the number.
          counts.switches[key] = std::stoull(line.substr(line.find(':') + 1));
        }
      }
    }
    std::ifstream stat(dir / "stat");
    std::string line;
    std::getline(stat, line);
    // The program name in parentheses may itself hold spaces or parentheses, so the fields are
    // counted from the last one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    // Skips fields 3 to 13, leaving the user and system ticks, fields 14 and 15, to be read next.
    for (int field = 3; field < 14; ++field) fields >> skip;  // state .. cmajflt
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    fields >> user >> system;
    counts.ticks += user + system;
  }
  return counts;
}

// A thread new in the later sample counts from zero, and one that has ended drops out: 7/7 going
// from 100 to 130, 7/8 gone and 7/9 new at 5 add up to 35.
std::uint64_t added_between(const ByThread& before, const ByThread& after) {
  std::uint64_t total = 0;
  for (const auto& [thread, value] : after) {
    const auto earlier = before.find(thread);
    const std::uint64_t from = earlier == before.end() ? 0 : earlier->second;
    if (value >= from) total += value - from;
  }
  return total;
}

double core_share(const Counts& before, const Counts& after, double seconds) {
  // Exited processes can make the later sum smaller; the unsigned difference would then wrap, so
  // it becomes 0.
  const std::uint64_t ticks = after.ticks > before.ticks ? after.ticks - before.ticks : 0;
  return double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

double settle(pid_t root) {
  const auto below = [root] {
    std::vector<pid_t> processes = process_tree(root);
    // Relies on process_tree listing the root first.
    processes.erase(processes.begin());
    return count(processes).run_ns;
  };
  const auto start = std::chrono::steady_clock::now();
  ByThread before = below();
  while (std::chrono::steady_clock::now() - start < kSettleLimit) {
    std::this_thread::sleep_for(kQuietWindow);
    ByThread after = below();
    if (added_between(before, after) < kQuietRunNs) break;
    before = std::move(after);
  }
  // Includes the quiet window itself, so the result is at least 5 s.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both lines must be in the log. The home should be a new one, as lines from an earlier start
// would match too.
bool pages_loaded(const std::filesystem::path& home) {
  return testing::eventually(
      [&] {
        const std::string log = testing::daily_log_text(home);
        return log.find("Page of window main settled") != std::string::npos &&
               log.find("Bubble page mounted") != std::string::npos;
      },
      60s);
}

}  // namespace murmurpad::bench
