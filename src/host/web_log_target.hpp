// The log target of the web view layer: the application and its windows, the bridge, the asset
// and icon schemes, navigation, file drops and web notifications.
#pragma once

#include <string_view>

namespace murmurpad::host {

inline constexpr std::string_view kWebLogTarget = "murmurpad::shell";

}  // namespace murmurpad::host
