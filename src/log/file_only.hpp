// Records for the log file only. Frequent diagnostics (window geometry, front-end traces) go
// here so they stay off the console; the level filter still applies to them.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace murmurpad::log {

inline constexpr std::string_view kFileOnlyTarget = "murmurpad::file_only";

inline void log_file_only(std::string message, SpanRef span = nullptr,
                          std::source_location location = std::source_location::current()) {
  write(Level::info, kFileOnlyTarget, std::move(message), {}, std::move(span), location);
}

}  // namespace murmurpad::log
