// Test fixtures for the process environment: a private temporary HOME with its XDG directories,
// and scoped environment variables. They undo their changes when the test ends, for the tests
// that run after it in the same process (mp_test's PROCESS suite).
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurpad::testing {

// Sets (or, with nullopt, unsets) one environment variable and restores the old value on
// destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory under the system temporary directory, removed with its contents on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A temporary HOME: HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point inside it, and MURMUR_PAD_TEST_CONFIG_DIR is unset.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  // The application's data (settings) directory under this HOME; not created.
  std::filesystem::path data_dir() const;

 private:
  TempDir dir_;
  std::deque<ScopedEnv> env_;
};

// HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR of a
// HOME at `home`, as (name, value) pairs; makes its private runtime folder.
std::vector<std::pair<std::string, std::string>> home_variables(const std::filesystem::path& home);

// Whole contents of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Writes bytes to a file, creating parent directories; aborts the test run on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A file the program cannot read, for the tests of moving such files aside: `bytes` at `path`,
// or for no bytes a folder in its place that holds a folder "inside".
void plant_unreadable(const std::filesystem::path& path, std::string_view bytes);
// How many siblings "<name>.invalid-<…>" of `path` hold what plant_unreadable put there: 1 when
// one move aside kept it whole.
int copies_kept_aside(const std::filesystem::path& path, std::string_view bytes);

}  // namespace murmurpad::testing
