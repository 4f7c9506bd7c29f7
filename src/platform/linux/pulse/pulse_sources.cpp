/*
 * Narrows the server's sources to real inputs by leaving out the monitors of outputs, with a
 * blocking request at each call.
 */
#include "platform/linux/pulse/pulse_sources.hpp"

#include <algorithm>

namespace murmurpad::platform::pulse {

Result<std::vector<SourceInfo>> input_sources() {
  Result<std::vector<SourceInfo>> sources = PulseConnection::instance().sources();
  if (!sources) return sources;
  std::erase_if(*sources, [](const SourceInfo& source) { return source.is_monitor; });
  return sources;
}

Result<std::optional<SourceInfo>> default_input_source() {
  Result<std::optional<SourceInfo>> source = PulseConnection::instance().default_source();
  // Errors, an empty answer and real inputs pass through; only a monitor becomes none.
  if (!source || !*source || !(*source)->is_monitor) return source;
  return std::nullopt;
}

Result<std::optional<SourceInfo>> input_source_named(std::string_view name) {
  Result<std::vector<SourceInfo>> sources = input_sources();
  if (!sources) return fail(sources.error());
  // Compares the description, not the pulse name; of equal ones the first in the server's order
  // wins.
  auto found = std::ranges::find(*sources, name, &SourceInfo::description);
  if (found == sources->end()) return std::nullopt;
  return *found;
}

}  // namespace murmurpad::platform::pulse
