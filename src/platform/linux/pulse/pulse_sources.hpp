// The capture devices of the sound server as the application sees them: sources that are not the
// monitor of an output, in the server's order. A source's description is the name people see;
// its pulse name is what opens it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/pulse/pulse_connection.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::pulse {

// Every capture device; blocking. The error is the connection's or the server's text.
Result<std::vector<SourceInfo>> input_sources();

// The server's default source when it is a capture device; none when the default is the monitor
// of an output or names no source. Blocking.
Result<std::optional<SourceInfo>> default_input_source();

// The first capture device whose description is `name`, or none; blocking.
Result<std::optional<SourceInfo>> input_source_named(std::string_view name);

}  // namespace murmurpad::platform::pulse
