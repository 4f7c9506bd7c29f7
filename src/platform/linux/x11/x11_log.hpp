// The log target of the X11 input hub.
#pragma once

#include <string_view>

namespace murmurpad::platform::x11 {

inline constexpr std::string_view kX11LogTarget = "murmurpad::platform::linux::x11";

}  // namespace murmurpad::platform::x11
