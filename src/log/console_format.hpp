// The two console forms. Pretty spreads a record over several lines:
//
//   2026-01-31T08:15:02.123456Z  INFO murmurpad::net: sent, bytes: 512
//     at src/net/http_engine.cpp:42
//     in murmurpad::net::upload
//     in murmurpad::sessions::request with id: 7
//
// (each record followed by an empty line); compact is the one-line form of the log file. Neither
// uses colour.
#pragma once

#include <optional>
#include <string>

#include "log/log.hpp"

namespace murmurpad::log {

enum class ConsoleFormat { pretty, compact };

inline constexpr const char* kLogFormatVariable = "MURMURPAD_LOG_FORMAT";

// Compact exactly when the value is "json" in any ASCII case, without trimming.
ConsoleFormat console_format_from(const std::optional<std::string>& value);

// The record in the console form, ending with a line feed.
std::string format_console(const Record& record, ConsoleFormat format);

}  // namespace murmurpad::log
