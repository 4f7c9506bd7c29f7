/*
 * Turns a record into a line for the log file and, unless it has the file-only target, into
 * console text, both on the calling thread. The console sink gets its text directly, while the
 * file line only joins a shared queue and is lost if that is full or closed. No lock is taken
 * here, so the console sink must itself cope with calls from several threads.
 */
#include "log/log_subscriber.hpp"

#include <spdlog/details/log_msg.h>

#include "log/file_only.hpp"
#include "log/line_format.hpp"

namespace murmurpad::log {
namespace {

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

LogSubscriber::LogSubscriber(ConsoleFormat format, std::shared_ptr<spdlog::sinks::sink> console,
                             std::shared_ptr<LineQueue> file)
    : format_(format), console_(std::move(console)), file_(std::move(file)) {
  // The text arrives fully formatted; the sink adds only the line end.
  console_->set_pattern("%v");
}

void LogSubscriber::write(const Record& record) {
  if (record.target != kFileOnlyTarget) {
    std::string text = format_console(record, format_);
    text.pop_back();  // the sink's pattern ends the line
    console_->log(spdlog::details::log_msg(record.time, spdlog::source_loc{}, "",
                                           spdlog_level(record.level), text));
  }
  file_->try_push(format_line(record));
}

void LogSubscriber::flush() {
  // The file needs nothing here: the writer thread flushes its output after each batch.
  console_->flush();
}

}  // namespace murmurpad::log
