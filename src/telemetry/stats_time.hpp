// The two time forms of the statistics: instants (RFC 3339, written in UTC with the suffix "Z")
// and calendar dates ("2024-03-01").
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::telemetry {

// An instant in UTC. A class of our own (not an alias) so that its JSON reader is found next to it.
struct Timestamp : std::chrono::sys_time<std::chrono::nanoseconds> {
  using Base = std::chrono::sys_time<std::chrono::nanoseconds>;
  constexpr Timestamp() = default;
  constexpr Timestamp(Base instant) : Base(instant) {}  // NOLINT: implicit by design
};

// A calendar date without time ("2024-03-01").
struct Date : std::chrono::year_month_day {
  using Base = std::chrono::year_month_day;
  constexpr Date() = default;
  constexpr Date(Base day) : Base(day) {}  // NOLINT: implicit by design
};

// The instant every new record starts from: 1970-01-01T00:00:00Z.
inline constexpr Timestamp kEpoch{};

// RFC 3339 in UTC: "2024-03-01T08:00:00Z", "2024-03-01T08:00:00.250Z".
std::string format_timestamp(Timestamp instant);
// Any RFC 3339 date-time with "Z" or a numeric offset, converted to UTC. The error is a short
// description ("input contains invalid characters", "input is out of range", ...).
Result<Timestamp> parse_timestamp(std::string_view text);

// "2024-03-01".
std::string format_date(Date day);

// Strings only: "invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
// and the parser's description positioned after the value.
Result<Timestamp> decode_json(const json::Value& value, json::As<Timestamp>);
Result<Date> decode_json(const json::Value& value, json::As<Date>);

}  // namespace murmurpad::telemetry
