/*
 * Serves the log commands: the level filter and the current log file. The bodies that change or
 * resolve the filter, read or write files, or reveal one are handed to the blocking pool, and the
 * coroutine awaits them there. Such calls give two nested results, the outer for the pool and the
 * inner for the work, and both must be checked. The file commands first ask for the current log
 * file and answer an error when there is none.
 */
#include "system/log_commands.hpp"

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "log/logging_setup.hpp"
#include "log/recent_log_lines.hpp"
#include "os/atomic_file.hpp"
#include "plugins/opener.hpp"
#include "runtime/blocking.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::system {
namespace {

namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::string_view kNoLogFile = "日志文件未初始化";
constexpr std::uint64_t kDefaultRecentLines = 100;

// The shared last step of the three level commands, so that reading, changing and resetting answer
// in the same JSON form.
CommandAnswer status_answer(const Result<log::LogFilterStatus>& status) {
  if (!status) return commands::error_answer(status.error());
  return commands::value_answer(log::serialize_log_filter_status(*status));
}

boost::asio::awaitable<CommandAnswer> get_log_level(AsyncCommandCall) {
  // A recorded status wins. Only without one is the filter resolved, with no requested level, and
  // then recorded, so the next call takes the first branch. A failed resolution records nothing
  // and is tried again next time.
  auto body = []() -> Result<log::LogFilterStatus> {
    if (auto recorded = log::recorded_log_filter_status()) return *recorded;
    auto resolved = log::resolve_log_filter(std::nullopt);
    if (!resolved) return fail(resolved.error());
    log::record_log_filter_status(resolved->status);
    return resolved->status;
  };
  Result<Result<log::LogFilterStatus>> joined = co_await runtime::run_blocking(body);
  if (!joined) co_return commands::error_answer(joined.error());
  co_return status_answer(*joined);
}

boost::asio::awaitable<CommandAnswer> set_log_level(AsyncCommandCall call) {
  std::string level = call.args.get<std::string>("level");
  // Leaving persist out means true: a caller that wants a change for this run only has to pass
  // false.
  const bool persist = call.args.optional<bool>("persist").value_or(true);
  // The level is moved into the lambda, which runs on another thread and so must own what it uses.
  auto body = [level = std::move(level), persist] {
    return log::update_log_filter(level, persist);
  };
  Result<Result<log::LogFilterStatus>> joined = co_await runtime::run_blocking(std::move(body));
  if (!joined) co_return commands::error_answer(joined.error());
  co_return status_answer(*joined);
}

boost::asio::awaitable<CommandAnswer> reset_log_level(AsyncCommandCall) {
  // A reset is an update without a level, and it is always persisted.
  auto body = [] { return log::update_log_filter(std::nullopt, true); };
  Result<Result<log::LogFilterStatus>> joined = co_await runtime::run_blocking(body);
  if (!joined) co_return commands::error_answer(joined.error());
  co_return status_answer(*joined);
}

std::string path_text(const fs::path& path) {
  // File names are raw bytes on Linux. The answer has to be text, so bytes that are not valid
  // UTF-8 are replaced, and such a path may not open again from the answered text.
  return unicode::from_utf8_lossy(path.native());
}

// Turns a missing log file into the error that the file commands share, before any work is queued.
Result<fs::path> log_file() {
  std::optional<fs::path> file = log::current_log_file();
  if (!file) return fail(std::string(kNoLogFile));
  return *file;
}

boost::asio::awaitable<CommandAnswer> get_log_file_path(AsyncCommandCall) {
  Result<fs::path> file = log_file();
  if (!file) co_return commands::error_answer(file.error());
  co_return commands::string_to_json_response(path_text(*file));
}

boost::asio::awaitable<CommandAnswer> open_log_file(AsyncCommandCall) {
  Result<fs::path> file = log_file();
  if (!file) co_return commands::error_answer(file.error());
  // The lambda holds its own copy of the path, so it does not depend on the result object above.
  auto reveal = [file = *file] { return plugins::reveal_files({file}); };
  Result<Result<>> shown = co_await runtime::run_blocking(std::move(reveal));
  // Both failures get the same prefix: the caller sees that the file could not be opened, whether
  // the pool or the reveal failed.
  if (!shown) co_return commands::error_answer("打开日志文件失败: " + shown.error());
  if (!*shown) co_return commands::error_answer("打开日志文件失败: " + shown->error());
  co_return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> get_recent_logs(AsyncCommandCall call) {
  // Only an absent argument becomes 100. An explicit 0 is passed on as 0.
  const std::uint64_t lines =
      call.args.optional<std::uint64_t>("lines").value_or(kDefaultRecentLines);
  Result<fs::path> file = log_file();
  if (!file) co_return commands::error_answer(file.error());
  auto read = [file = *file, lines] { return log::read_last_lines(file, lines); };
  Result<Result<std::string>> joined = co_await runtime::run_blocking(std::move(read));
  if (!joined) co_return commands::error_answer(joined.error());
  if (!*joined) co_return commands::error_answer("读取日志文件失败: " + joined->error());
  co_return commands::string_to_json_response(std::move(**joined));
}

std::string local_time_text(const char* format) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // The re-entrant form fills a local struct. Plain localtime shares one static buffer, which
  // another pool thread could overwrite.
  localtime_r(&now, &local);
  char text[64];
  // strftime returns 0 when the text does not fit, which would give an empty string. The longest
  // format used here needs 19 characters, well within the 64 bytes.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

Result<std::string> write_update_log(const fs::path& current, const std::string& content) {
  const fs::path dir = current.parent_path();
  // A bare file name such as "app.log" has an empty parent path, which leaves no directory to
  // write beside.
  if (dir.empty()) return fail("无法获取日志目录");
  // The name is only as fine as a second, so two saves within one second get the same path. The
  // clock is read again for the heading, which can therefore be a second later than the name.
  const fs::path file = dir / ("update_debug_" + local_time_text("%Y%m%d_%H%M%S") + ".log");
  const std::string text =
      "=== Murmurpad Update Debug Log ===\nTime: " + local_time_text("%Y-%m-%d %H:%M:%S") + "\n\n" +
      content + "\n";
  // Private like the daily logs beside it.
  if (Result<> written = os::write_file_atomic(file, text, 0600); !written) {
    // The failed step is known only from the error's wording: a message that begins with "open "
    // is reported as a failure to create the file, everything else as a failure to write. Changing
    // that prefix in the writer changes the message chosen here.
    const bool at_open = written.error().starts_with("open ");
    return fail((at_open ? "创建更新日志文件失败: " : "写入日志失败: ") + written.error());
  }
  return path_text(file);
}

boost::asio::awaitable<CommandAnswer> save_update_log(AsyncCommandCall call) {
  std::string content = call.args.get<std::string>("content");
  Result<fs::path> file = log_file();
  if (!file) co_return commands::error_answer(file.error());
  // The path and the content are both owned by the lambda, and write_update_log does all its file
  // work on the pool.
  auto write = [file = *file, content = std::move(content)] {
    return write_update_log(file, content);
  };
  Result<Result<std::string>> joined = co_await runtime::run_blocking(std::move(write));
  if (!joined) co_return commands::error_answer(joined.error());
  co_return commands::to_answer(std::move(*joined));
}

}  // namespace

void register_log_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_log_level", .async_body = &get_log_level},
      {.name = "set_log_level", .async_body = &set_log_level},
      {.name = "reset_log_level", .async_body = &reset_log_level},
      {.name = "get_log_file_path", .async_body = &get_log_file_path},
      {.name = "open_log_file", .async_body = &open_log_file},
      {.name = "get_recent_logs", .async_body = &get_recent_logs},
      {.name = "save_update_log", .async_body = &save_update_log},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system
