/*
 * Derives the install prefix from the /proc/self/exe link and confirms it on disk. The launch
 * command also needs that data folder, so a build tree gets neither.
 */
#include "os/install_layout.hpp"

#include <string_view>
#include <system_error>

#include "os/env.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramName = "murmurpad";

// Compares the files, not the spelling of their paths, so a symlink to the program matches; an
// error counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::optional<fs::path> running_executable() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> installed_data_dir() {
  const std::optional<fs::path> exe = running_executable();
  if (!exe || exe->parent_path().filename() != "bin") return std::nullopt;
  // For /usr/bin/murmurpad the first parent_path gives /usr/bin and the second /usr, hence
  // /usr/share/murmurpad.
  fs::path data = exe->parent_path().parent_path() / "share" / kProgramName;
  std::error_code error;
  if (!fs::is_directory(data, error)) return std::nullopt;
  return data;
}

std::optional<fs::path> installed_launch_command() {
  const std::optional<fs::path> exe = running_executable();
  if (!exe || !installed_data_dir()) return std::nullopt;
  const std::optional<std::string> path = env_raw("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos and substr takes the whole remainder, so the last entry is
    // still checked.
    const std::string_view dir = rest.substr(0, colon);
    if (dir.starts_with('/')) {
      const fs::path candidate = fs::path(dir) / kProgramName;
      std::error_code error;
      if (fs::exists(candidate, error)) {
        // The first match is what a launcher runs: it must be this program.
        if (same_file(candidate, *exe)) return fs::path(kProgramName);
        return std::nullopt;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace murmurpad::os
