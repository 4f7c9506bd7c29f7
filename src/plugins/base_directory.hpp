// The named base directories that the path and file-system plug-ins accept from the pages, as in
// {"path": "app_icons/x.png", "options": {"baseDir": "AppData"}}:
//   "AppData"   the application-data directory (also the file-system scope)
//   "AppCache"  the application's cache directory
//   "AppLog"    the application's log directory
//   "Resource"  the application's resource directory
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::plugins {

// The directory of a base-directory name; an unknown name fails with
// "unknown base directory: <name>", an unresolvable one with "Failed to get <name> dir: unknown
// path".
Result<std::filesystem::path> resolve_base_directory(std::string_view name);

}  // namespace murmurpad::plugins
