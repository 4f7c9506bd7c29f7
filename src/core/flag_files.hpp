// One-value flag files such as "beep_sounds_enabled.txt" and "mute_when_dictating.txt", read
// leniently with "on" as the default.
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

// On when the trimmed content is exactly "1", "true" or "enabled", and when the file is missing
// or not valid UTF-8; off for anything else. `name` describes the flag ("beep sounds enabled");
// a read failure is "Failed to read <name> file: <cause>".
Result<bool> read_enabled_flag_file(const std::filesystem::path& path, std::string_view name);

}  // namespace murmurpad::core
