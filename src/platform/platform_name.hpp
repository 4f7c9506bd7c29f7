// The name the application reports as its platform.
#pragma once

#include <string_view>

namespace murmurpad::platform {

inline constexpr std::string_view kPlatformName = "linux";

}  // namespace murmurpad::platform
