// The daily log file: "murmurpad.YYYY-MM-DD.log" in the log directory, named by the UTC date.
// Lines are appended to the file of the current date; the first line after the date changes
// opens the next day's file. Before opening a file, older files beyond the last ten are removed.
#pragma once

#include <spdlog/details/file_helper.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "log/line_output.hpp"
#include "runtime/result.hpp"

namespace murmurpad::log {

inline constexpr std::size_t kMaxDailyLogFiles = 10;

// "murmurpad.2026-01-31.log" for any time on 31 January 2026, UTC.
std::string daily_log_file_name(std::chrono::system_clock::time_point time);

class DailyLogFile final : public LineOutput {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Opens (appending to) the file of the clock's current date; the error is the cause.
  static Result<std::unique_ptr<DailyLogFile>> open(
      std::filesystem::path dir, Clock clock = [] { return std::chrono::system_clock::now(); });

  void write_line(std::string_view line) override;
  void flush() override;
  std::filesystem::path current_path() const;

 private:
  DailyLogFile(std::filesystem::path dir, Clock clock);
  Result<> open_for(const std::string& name);

  std::filesystem::path dir_;
  Clock clock_;
  std::string name_;
  spdlog::details::file_helper file_;
};

// Removes the oldest (by creation time) files of the directory whose names start with
// "murmurpad" and end with "log" until keep_at_most - 1 remain, leaving room for a new one.
// Problems are reported on standard error.
void remove_surplus_log_files(const std::filesystem::path& dir, std::size_t keep_at_most);

}  // namespace murmurpad::log
