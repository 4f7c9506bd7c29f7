// The volume and mute switch of PulseAudio outputs (sinks), each one blocking round trip on the
// process-wide connection. Error texts name the operation: "Failed to get system volume: <cause>".
#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform::sound {

// The server's default sink; "No default output device found" when it names none.
Result<std::string> get_default_output_device();

// The sink's volume as a share of its nominal level: 1.0 is 100 %, the loudest channel counts.
Result<float> get_volume(const std::string& sink);
// Sets every channel to `level` of the nominal level, keeping the balance between channels.
Result<> set_volume(const std::string& sink, float level);

// The mute switch of the current default sink.
Result<bool> get_mute_state();
Result<> set_mute_state(bool muted);

// The default sink as first seen by this process, asked once; empty when that query failed.
// Never refreshed.
const std::string& default_output_device_cache();

}  // namespace murmurpad::platform::sound
