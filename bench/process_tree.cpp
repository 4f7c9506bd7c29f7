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
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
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

std::uint64_t pss_bytes(pid_t pid) {
  std::ifstream rollup(proc_dir(pid) / "smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (!line.starts_with("Pss:")) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

}  // namespace murmurpad::bench
