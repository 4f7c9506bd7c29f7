// Helpers shared by the readers of small text settings files: one-value files ("auto", "ja",
// "enabled") and line lists (vocabulary, filler words, replacement rules).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::core {

// `name` inside the settings directory (resolve_app_config_dir, which may create it).
Result<std::filesystem::path> settings_file_path(std::string_view name);

// The content trimmed of white space at both ends; nullopt when the file is missing or is not
// valid UTF-8 (the locked reader has then logged its warning). Read errors are passed on.
Result<std::optional<std::string>> read_trimmed_setting(const std::filesystem::path& path,
                                                        std::string_view what);

// The trimmed content, or `fallback` when the file is missing, blank or not valid UTF-8.
Result<std::string> read_setting_or(const std::filesystem::path& path, std::string_view what,
                                    std::string_view fallback);

// The content split at "\n", a "\r" before it dropped; nothing after a final "\n" counts as a
// line. Missing or non-UTF-8 files give no lines.
Result<std::vector<std::string>> read_setting_lines(const std::filesystem::path& path,
                                                    std::string_view what);
std::vector<std::string> split_lines(std::string_view text);
// The lines joined with "\n", without a trailing newline.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace murmurpad::core
