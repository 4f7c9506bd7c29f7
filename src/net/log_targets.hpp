// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::net {

inline constexpr std::string_view kNetTarget = "murmurpad::net";

}  // namespace murmurpad::net
