// A host whose configuration, cache, log and data directories are all one directory: for tests
// and benchmarks that keep every file of the application in one temporary folder.
#pragma once

#include <filesystem>
#include <utility>

#include "core/host_dirs.hpp"

namespace murmurpad::testing {

class SingleDirHost final : public core::HostDirs {
 public:
  explicit SingleDirHost(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path config_dir() const override { return dir_; }
  std::filesystem::path cache_dir() const override { return dir_; }
  std::filesystem::path log_dir() const override { return dir_; }
  std::filesystem::path data_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace murmurpad::testing
