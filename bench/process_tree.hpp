// What the desktop benchmarks read of a running program from /proc: the process with every
// process below it (its web processes), their names, and their proportional memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace murmurpad::bench {

// The process and every process below it, the process first.
std::vector<pid_t> process_tree(pid_t root);

// The command name of a process ("WebKitWebProces"), empty when it is gone.
std::string process_name(pid_t pid);

// The memory of a process in bytes from its smaps_rollup, zero when it is gone: the proportional
// set size (Pss: its private pages and its share of the pages it shares), and the unique set size
// (its private pages alone), which other programs using the same libraries do not change.
struct Memory {
  std::uint64_t pss = 0;
  std::uint64_t uss = 0;
};
Memory memory_of(pid_t pid);

}  // namespace murmurpad::bench
