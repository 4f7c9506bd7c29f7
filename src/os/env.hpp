// Reading the process environment.
#pragma once

#include <optional>
#include <string>

namespace murmurpad::os {

// The raw value of a variable, or nullopt when unset.
std::optional<std::string> env_raw(const char* name);
// The value when set and valid UTF-8 ("valid Unicode"); nullopt when unset or not UTF-8.
std::optional<std::string> env_utf8(const char* name);

}  // namespace murmurpad::os
