// The one-line text form of a record, shared by standard error before set-up and the log file:
//   2026-01-31T08:15:02.123456Z  INFO request{id=7}:upload: murmurpad::net: sent bytes=512
// The UTC time stamp with microseconds, the level right-aligned to five columns, the enclosing
// spans from the outermost with their fields, the target, the message and the record's fields.
#pragma once

#include <chrono>
#include <string>

#include "log/log.hpp"

namespace murmurpad::log {

std::string format_line(const Record& record);

// RFC 3339 in UTC with microseconds: "2026-01-31T08:15:02.123456Z".
std::string format_utc_timestamp(std::chrono::system_clock::time_point time);

}  // namespace murmurpad::log
