/*
 * Gives a test a throwaway home: a temporary folder, the environment variables that lead into it,
 * and helpers to plant and inspect files. Each variable is changed through an object that
 * remembers the old value and puts it back when destroyed. The environment belongs to the whole
 * process, so no other thread should read it while it changes, and two changes of one variable
 * must be undone in reverse order.
 */
#include "support/temp_home.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/test_data.hpp"

namespace murmurpad::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // A variable that was not set leaves old_ empty, which makes the destructor unset it again, not
  // set it to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "murmurpad-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before the iterator steps into the directory, so it can be opened. Links
    // are skipped because chmod would follow them out of this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

// XDG_DATA_DIRS comes along: a test and what it starts read the tests' data folders, never the
// machine's (support/test_data.hpp).
std::vector<std::pair<std::string, std::string>> home_variables(const std::filesystem::path& home) {
  // Only the runtime folder is created, with the owner-only access the XDG specification demands;
  // the others are merely named.
  std::filesystem::create_directories(home / "runtime");
  ::chmod((home / "runtime").c_str(), 0700);
  return {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_STATE_HOME", (home / ".local/state").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"XDG_DATA_DIRS", kTestDataDirs},
  };
}

TempHome::TempHome() {
  for (auto& [name, value] : home_variables(dir_.path())) env_.emplace_back(name, value);
  // Unset, so that a value inherited from outside does not reach the test.
  env_.emplace_back("MURMUR_PAD_TEST_CONFIG_DIR", std::nullopt);
}

std::filesystem::path TempHome::data_dir() const {
  // Must agree with XDG_DATA_HOME in home_variables().
  return path() / ".local/share/com.murmurpad.app";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt, an empty one gives "".
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void plant_unreadable(const std::filesystem::path& path, std::string_view bytes) {
  if (bytes.empty()) {
    // Empty `bytes` asks for a directory where a file is expected; copies_kept_aside() recognises
    // it by "inside".
    std::filesystem::create_directories(path / "inside");
  } else {
    write_file(path, bytes);
  }
}

int copies_kept_aside(const std::filesystem::path& path, std::string_view bytes) {
  const std::string prefix = path.filename().string() + ".invalid-";
  int copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    // For "a.json" this accepts "a.json.invalid-1" but not "a.json" itself. Copies whose content
    // differs from `bytes` are not counted.
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    const bool same = bytes.empty() ? std::filesystem::is_directory(entry.path() / "inside")
                                    : read_file(entry.path()) == bytes;
    copies += same ? 1 : 0;
  }
  return copies;
}

}  // namespace murmurpad::testing
