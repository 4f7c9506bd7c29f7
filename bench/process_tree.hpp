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

// The proportional set size of a process in bytes (smaps_rollup's Pss), 0 when it is gone.
std::uint64_t pss_bytes(pid_t pid);

}  // namespace murmurpad::bench
