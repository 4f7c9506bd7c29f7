// The sorted file names of a directory, for tests that check which files were kept.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace murmurpad::testing {

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace murmurpad::testing
