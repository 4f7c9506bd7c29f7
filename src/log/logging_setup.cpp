/*
 * Builds the logging pipeline once per process and keeps the state that later filter changes and
 * log file queries use. Set-up connects the sink and the writer thread through one shared queue,
 * and marks itself initialized only after the filter, sink, writer and status are in place.
 * Run-time filter changes are refused until then; they validate, optionally store, resolve,
 * install and record, in that order. Dropping the writer guard ends file output, while the sink
 * stays installed for the console.
 */
#include "log/logging_setup.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "log/console_format.hpp"
#include "log/daily_log_file.hpp"
#include "log/log_files.hpp"
#include "log/log_subscriber.hpp"
#include "log/log_writer.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/env.hpp"
#include "os/file_lock.hpp"
#include "unicode/text.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAlreadyInitialized = "日志系统已经初始化";

// Each slot is guarded on its own; no two are ever held together.
struct LoggingState {
  // Set as the last step of set-up, so a filter change cannot overtake the filter that set-up
  // installs.
  std::atomic<bool> initialized{false};

  std::mutex log_dir_mutex;
  std::optional<fs::path> log_dir;

  std::mutex writer_mutex;
  std::unique_ptr<WriterGuard> writer;

  std::mutex status_mutex;
  std::optional<LogFilterStatus> status;

  std::mutex current_file_mutex;
  std::optional<fs::path> current_file;
};

// Never destroyed: records may still be logged while the process exits.
LoggingState& state() {
  static auto* instance = new LoggingState();
  return *instance;
}

// Test and assignment share one lock, so of two simultaneous set-up calls only one gets true.
bool fill_log_dir_slot(const fs::path& dir) {
  std::lock_guard lock(state().log_dir_mutex);
  if (state().log_dir) return false;
  state().log_dir = dir;
  return true;
}

}  // namespace

std::string log_system_not_initialized_error() {
  return "日志系统尚未初始化";
}

Result<> init_logging() {
  const ConsoleFormat format = console_format_from(os::env_utf8(kLogFormatVariable));
  auto& s = state();
  // Only an early exit: two threads can both pass this load, and filling the directory slot then
  // decides between them.
  if (s.initialized.load()) return fail(std::string(kAlreadyInitialized));

  auto dir = log_directory_path();
  if (!dir) return fail(dir.error());
  if (Result<> made = os::create_private_dirs(*dir); !made) {
    return fail("创建日志目录失败: " + made.error());
  }
  if (!fill_log_dir_slot(*dir)) return fail(std::string(kAlreadyInitialized));

  auto file = DailyLogFile::open(*dir);
  if (!file) return fail("创建滚动日志文件失败: " + file.error());
  auto queue = std::make_shared<LineQueue>();
  auto writer = std::make_unique<WriterGuard>(queue, std::move(*file));

  // On failure the writer guard goes out of scope and stops its thread.
  auto resolved = resolve_log_filter(std::nullopt);
  if (!resolved) return fail(resolved.error());

  // The filter goes in before the sink, so the new sink does not receive records admitted by the
  // earlier filter.
  set_filter(resolved->filter);
  // The sink takes over this reference to the queue; the writer guard holds its own, so both ends
  // work on the same one.
  set_sink(std::make_shared<LogSubscriber>(
      format, std::make_shared<spdlog::sinks::stdout_sink_mt>(), std::move(queue)));
  {
    std::lock_guard lock(s.writer_mutex);
    s.writer = std::move(writer);
  }
  // A process that ends without the shut-down sequence still writes out its queued lines.
  std::atexit([] { flush_log_writer(); });
  record_log_filter_status(resolved->status);
  s.initialized.store(true);

  const auto& status = resolved->status;
  info(kLoggerTarget, "=== Murmurpad logging initialized ===");
  info(kLoggerTarget, "Log filter: " + status.active_filter +
                          " (source: " + std::string(source_variant_name(status.source)) +
                          ", default: " + status.default_filter + ")");
  if (const auto current = current_log_file()) {
    info(kLoggerTarget, "日志文件: " + current->string());
  } else {
    info(kLoggerTarget, "日志目录: " + dir->string());
  }
  return {};
}

// Changes only the running filter. The recorded status stays as it was, so update_log_filter
// records the new one itself.
Result<> reload_log_filter(Filter filter) {
  if (!state().initialized.load()) return fail(log_system_not_initialized_error());
  set_filter(std::move(filter));
  return {};
}

Result<LogFilterStatus> update_log_filter(std::optional<std::string_view> filter, bool persist) {
  if (!state().initialized.load()) return fail(log_system_not_initialized_error());
  std::optional<std::string> text;
  if (filter) {
    text = std::string(unicode::trim(*filter));
    // Parsing comes before anything is stored, so a malformed text never reaches the level file.
    if (auto parsed = Filter::parse(*text); !parsed) {
      return fail("Invalid log filter '" + *text + "': " + parsed.error());
    }
  }
  if (persist) {
    auto path = log_level_file_path();
    if (!path) return fail(path.error());
    Result<> stored = os::with_file_lock(*path, [&]() -> Result<> {
      if (text) return os::write_file_atomic(*path, *text);
      std::error_code ec;
      // Removing a file that does not exist sets no error, so a reset succeeds even when no level
      // was stored.
      fs::remove(*path, ec);
      if (ec) return fail("remove " + path->string() + ": " + ec.message());
      return {};
    });
    if (!stored) return fail(stored.error());
  }
  // A stored level is read back by the resolution; an unstored one rides as the run-time value.
  auto resolved = resolve_log_filter(persist ? std::nullopt : text);
  if (!resolved) return fail(resolved.error());
  if (Result<> installed = reload_log_filter(resolved->filter); !installed) {
    return fail(installed.error());
  }
  record_log_filter_status(resolved->status);
  return resolved->status;
}

void record_log_filter_status(LogFilterStatus status) {
  std::lock_guard lock(state().status_mutex);
  state().status = std::move(status);
}

std::optional<LogFilterStatus> recorded_log_filter_status() {
  std::lock_guard lock(state().status_mutex);
  return state().status;
}

std::optional<fs::path> recorded_log_directory() {
  std::lock_guard lock(state().log_dir_mutex);
  return state().log_dir;
}

// The lock on the remembered file is released before the directory is read and searched, and taken
// again only to store the result. Two callers may therefore search at once, and the later one's
// find is remembered.
std::optional<fs::path> current_log_file() {
  auto& s = state();
  {
    std::lock_guard lock(s.current_file_mutex);
    if (s.current_file && metadata_readable(*s.current_file)) return s.current_file;
  }
  const auto dir = recorded_log_directory();
  if (!dir) return std::nullopt;
  auto latest = find_latest_log_file(*dir);
  if (latest) {
    std::lock_guard lock(s.current_file_mutex);
    s.current_file = latest;
  }
  return latest;
}

void flush_log_writer() {
  std::unique_ptr<WriterGuard> writer;
  {
    std::lock_guard lock(state().writer_mutex);
    // Moving the guard out leaves the slot empty, so the exit handler finds nothing to do after an
    // explicit call.
    writer = std::move(state().writer);
  }
  // Joined outside the lock: writing out a full queue takes a while.
}

}  // namespace murmurpad::log
