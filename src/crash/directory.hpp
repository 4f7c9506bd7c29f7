// Where crash logs go: "crashes" in the application's data directory
// (${XDG_DATA_HOME:-~/.local/share}/com.murmurpad.app/crashes), where the crash-report commands
// list and export them. The directory is private (0700); it is created only when a crash log is
// written.
#pragma once

#include <filesystem>
#include <optional>

namespace murmurpad::crash {

// The crash directory. When the home directory cannot be determined, a WARN record says so and
// the answer is "crashes" in the application's private temporary directory (never a shared
// temporary name); when even that cannot be made, nullopt and crash logs cannot be written.
std::optional<std::filesystem::path> resolve_crash_dir();

}  // namespace murmurpad::crash
