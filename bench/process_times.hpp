// What the desktop benchmarks read of the time a program's threads spend from /proc: per thread
// the voluntary context switches (its wake-ups) and the time on a processor, and the user and
// system time of whole processes; and the wait for a started program's web processes to quiet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace murmurpad::bench {

using ByThread = std::map<std::string, std::uint64_t>;  // by thread ("<pid>/<tid>")

struct Counts {
  ByThread switches;                         // voluntary
  ByThread run_ns;                           // time on a processor
  std::map<std::string, std::string> names;  // the name of each thread, by the same key
  std::uint64_t ticks = 0;                   // user + system time, all threads
};

// The counts of every thread of the processes; the main thread of each is named "main".
Counts count(const std::vector<pid_t>& processes);

// What the threads seen at the end added between two counts (all of their own when they started
// meanwhile).
std::uint64_t added_between(const ByThread& before, const ByThread& after);

// The share of one core (0..1) that the ticks added between two counts stand for over `seconds`.
double core_share(const Counts& before, const Counts& after, double seconds);

// Waits until the processes below `root` have run for under a millisecond in 5 s, at most 90 s,
// and answers how long that took. After its pages load, the web engine's allocator and collector
// keep a web process busy for half a minute or so.
double settle(pid_t root);

// Waits (at most a minute) until the application run with `home` as HOME has loaded its pages: the
// main page settled and the bubble's mounted, as its log says.
bool pages_loaded(const std::filesystem::path& home);

}  // namespace murmurpad::bench
