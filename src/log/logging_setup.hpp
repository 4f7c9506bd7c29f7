// Setting up logging once per process: the level filter, the console and the daily log file
// behind the non-blocking writer, and the process-wide state that the log commands read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "log/filter_resolution.hpp"
#include "log/filter_status.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::log {

// Resolves the filter, creates the log directory, starts the writer of the daily file and
// installs the console-and-file sink with the resolved filter. A second call fails with
// "日志系统已经初始化" and changes nothing already installed. Other failures:
// "无法获取日志目录: …", "创建日志目录失败: …", "创建滚动日志文件失败: …" and those of
// resolve_log_filter.
Result<> init_logging();

// "日志系统尚未初始化": the answer of run-time filter changes before set-up.
std::string log_system_not_initialized_error();

// Replaces the running filter (the reload handle); fails with log_system_not_initialized_error()
// before init_logging succeeded.
Result<> reload_log_filter(Filter filter);

// A run-time filter change: `filter` (trimmed) replaces the running filter, or with nullopt the
// filter resolves again without a run-time value. With `persist`, `filter` is first stored in
// "log_level.txt" (atomically) and a reset removes that file; the stored level then decides.
// Fails with log_system_not_initialized_error() before set-up, and with
// "Invalid log filter '<text>': <cause>" for a filter that does not parse; neither failure
// changes the running filter, the recorded status or the stored level. Answers the new status,
// which is also recorded.
Result<LogFilterStatus> update_log_filter(std::optional<std::string_view> filter, bool persist);

// The status of the installed filter, once recorded.
void record_log_filter_status(LogFilterStatus status);
std::optional<LogFilterStatus> recorded_log_filter_status();

// The log directory recorded by init_logging.
std::optional<std::filesystem::path> recorded_log_directory();

// The file found earlier while it still exists, else the newest log file of the recorded log
// directory (remembered for the next call), else nullopt.
std::optional<std::filesystem::path> current_log_file();

// At exit: drops the writer guard, which writes out every queued line and stops the writer
// thread. Records logged afterwards still reach the console but no longer the file. Also runs
// when the process exits normally without calling it.
void flush_log_writer();

}  // namespace murmurpad::log
