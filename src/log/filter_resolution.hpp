// Choosing the level filter: an explicit run-time value, the stored level "log_level.txt" in the
// application-data directory, MURMURPAD_LOG_LEVEL, SPDLOG_LEVEL, then "info". Blank values count
// as absent. An invalid choice is reported and "info" is used, while the status keeps naming the
// rejected directive and its source.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "log/filter_status.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::log {

inline constexpr std::string_view kLoggerTarget = "murmurpad_speech_shell::modules::logger";

struct LogFilterState {
  Filter filter;  // what to install
  LogFilterStatus status;
};

// The path of "log_level.txt", creating the application-data directory first. Failures:
// "无法获取日志目录: <cause>" without a home directory, "创建日志目录失败: <cause>".
Result<std::filesystem::path> log_level_file_path();

// Fails with the texts of log_level_file_path, with "读取日志级别失败: <cause>" when the stored
// level exists but cannot be read, and with "无法创建日志过滤器: <cause>" if even the default
// does not compile. A stored level that is not UTF-8 counts as absent.
Result<LogFilterState> resolve_log_filter(std::optional<std::string_view> runtime_override);

}  // namespace murmurpad::log
