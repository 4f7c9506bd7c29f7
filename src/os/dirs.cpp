#include "os/dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/env.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env_path(const char* name) {
  auto value = env_raw(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

// The XDG variable when it holds an absolute path, else HOME joined with the default.
std::optional<fs::path> xdg_base(const char* variable, const char* home_relative) {
  if (auto base = absolute_env_path(variable)) return base;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / home_relative;
}

// A directory we may keep private files in: a real directory (not a symlink), ours, and closed
// to group and others.
bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<fs::path> runtime_app_dir(std::string_view app_id) {
  auto runtime = absolute_env_path("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  struct stat st {};
  if (::stat(runtime->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  fs::path dir = *runtime / app_id;
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask may have taken away bits we need; it can never have added any.
    if (::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  } else if (errno != EEXIST) {
    return std::nullopt;
  }
  if (!is_private_dir(dir)) return std::nullopt;
  return dir;
}

Result<fs::path> fresh_temp_dir(std::string_view app_id) {
  static std::mutex mutex;
  static std::map<std::string, fs::path, std::less<>> made;
  std::lock_guard lock(mutex);
  if (auto it = made.find(app_id); it != made.end() && is_private_dir(it->second)) {
    return it->second;
  }
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(app_id) + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    return fail("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  fs::path dir(buffer.data());
  made.insert_or_assign(std::string(app_id), dir);
  return dir;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = env_raw("HOME"); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
      result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return fs::path(result->pw_dir);
}

std::optional<fs::path> app_data_dir(std::string_view app_id) {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / app_id;
}

std::optional<fs::path> app_cache_dir(std::string_view app_id) {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return std::nullopt;
  return *base / app_id;
}

std::optional<fs::path> app_log_dir(std::string_view app_id) {
  auto base = xdg_base("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / app_id / "logs";
}

std::optional<fs::path> xdg_config_home() {
  return xdg_base("XDG_CONFIG_HOME", ".config");
}

Result<> create_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return {};
  if (const fs::path parent = dir.parent_path(); parent != dir) {
    if (Result<> made = create_private_dirs(parent); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int error = errno;
    // Another thread or process may have made it in the meantime; anything else standing
    // there is, as for std::filesystem::create_directories, "Not a directory".
    if (error != EEXIST) return fail(std::strerror(error));
    if (!fs::is_directory(dir, ec)) return fail(std::strerror(ENOTDIR));
    return {};
  }
  if (::chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
  return {};
}

Result<fs::path> private_temp_dir(std::string_view app_id) {
  // A runtime directory that someone else owns or that has been opened up is never reused; a
  // fresh mkdtemp directory is private by construction.
  if (auto dir = runtime_app_dir(app_id)) return *dir;
  return fresh_temp_dir(app_id);
}

}  // namespace murmurpad::os
