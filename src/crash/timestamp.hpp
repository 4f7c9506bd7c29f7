// The "timestamp_utc" text of a crash log, formatted without the C library's time functions so
// that a signal handler can use it: RFC 3339 in UTC with the offset "+00:00" and as many
// fractional digits as the time needs (none, 3, 6 or 9).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace murmurpad::crash {

struct CrashTimestamp {
  char text[40] = {};
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};

// Seconds since the Unix epoch (years 0 to 9999) and nanoseconds within that second.
CrashTimestamp format_crash_timestamp(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

}  // namespace murmurpad::crash
