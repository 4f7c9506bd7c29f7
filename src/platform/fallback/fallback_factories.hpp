// The services used where the platform provides none: operations that need the system fail with
// "Platform not supported" followed by the feature (": Audio playback", ...), queries answer
// neutral values (permissions denied, no front window, no Dock), and the recording mute
// succeeds without touching anything.
#pragma once

#include <string_view>

#include "platform/platform_factories.hpp"

namespace murmurpad::platform {

inline constexpr std::string_view kPlatformNotSupported = "Platform not supported";

// The platform layer starts its own table from this one and replaces the factories of the
// services it provides.
PlatformFactories fallback_platform_factories();

}  // namespace murmurpad::platform
