// The application identifier, which names the application's directories.
#pragma once

#include <string_view>

namespace murmurpad::os {

inline constexpr std::string_view kAppIdentifier = "com.murmurpad.app";

}  // namespace murmurpad::os
