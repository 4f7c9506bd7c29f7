/*
 * Reads /proc afresh on each call and keeps no state, so a process that ends meanwhile yields an
 * empty name or zero memory rather than an error.
 */
#include "process_tree.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmurpad::bench {
namespace {

namespace fs = std::filesystem;

fs::path proc_dir(pid_t pid) {
  return fs::path("/proc") / std::to_string(pid);
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  // The vector is both result and queue: each process found is scanned for children in its turn.
  // The index stays valid when push_back reallocates, as an iterator would not.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The command name may itself hold spaces and parentheses, so fields are counted from the
      // last one: "12 (a) b) S 7" gives state S, parent 7.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  return tree;
}

std::string process_name(pid_t pid) {
  std::ifstream comm(proc_dir(pid) / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Memory memory_of(pid_t pid) {
  Memory memory;
  std::ifstream rollup(proc_dir(pid) / "smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string field = line.substr(0, colon);
    std::istringstream value(line.substr(colon + 1));
    std::uint64_t kilobytes = 0;
    value >> kilobytes;
    if (field == "Pss") memory.pss = kilobytes * 1024;
    // Two lines add up here: 3 kB clean and 5 kB dirty give 8192 bytes.
    if (field == "Private_Clean" || field == "Private_Dirty") memory.uss += kilobytes * 1024;
  }
  return memory;
}

}  // namespace murmurpad::bench
