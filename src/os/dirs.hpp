// Where the application keeps its files, mapped onto the XDG base directories:
//   data (settings) : ${XDG_DATA_HOME:-$HOME/.local/share}/<app id>
//   cache           : ${XDG_CACHE_HOME:-$HOME/.cache}/<app id>
//   logs            : ${XDG_STATE_HOME:-$HOME/.local/state}/<app id>/logs
//   config (autostart and other desktop integration): ${XDG_CONFIG_HOME:-$HOME/.config}
// An XDG variable counts only when it holds an absolute path. Nothing here creates directories
// except private_temp_dir and create_private_dirs.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::os {

// HOME when set and non-empty, else the home directory of the current user in the user database.
std::optional<std::filesystem::path> home_dir();

std::optional<std::filesystem::path> app_data_dir(std::string_view app_id);
std::optional<std::filesystem::path> app_cache_dir(std::string_view app_id);
std::optional<std::filesystem::path> app_log_dir(std::string_view app_id);
std::optional<std::filesystem::path> xdg_config_home();

// A private (0700) directory for files that would otherwise go to a shared temporary location:
// $XDG_RUNTIME_DIR/<app id> when XDG_RUNTIME_DIR is usable, else a fresh mkdtemp directory under
// the system temporary directory, made once per process. Created on first call.
Result<std::filesystem::path> private_temp_dir(std::string_view app_id);

// Creates the directory and its missing parents, each with mode 0700 whatever the umask, as the
// XDG base directory rules ask; directories already there keep their mode. The error is the
// operating-system error text.
Result<> create_private_dirs(const std::filesystem::path& dir);

}  // namespace murmurpad::os
