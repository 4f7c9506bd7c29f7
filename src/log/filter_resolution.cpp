/*
 * Collects the possible sources of the level filter, picks the first one present by precedence and
 * compiles it. resolve_log_filter fills a status with every stored or environment value it found,
 * then walks the candidates and parses the winner, so the result carries both the usable filter
 * and the account of how it was chosen. The stored level is read under a file lock, from a path
 * whose directory is created on the way.
 */
#include "log/filter_resolution.hpp"

#include <string>
#include <system_error>

#include "log/log_files.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/env.hpp"
#include "os/file_lock.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> non_blank(std::string_view text) {
  const auto trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> filter_variable(const char* name) {
  const auto value = os::env_utf8(name);
  return value ? non_blank(*value) : std::nullopt;
}

// Separates "nothing stored" (an empty optional, so the next source is tried) from a real read
// error, which is passed on to the caller.
Result<std::optional<std::string>> read_stored_level(const fs::path& path) {
  if (!metadata_readable(path)) return std::nullopt;  // nothing stored
  auto bytes = os::with_file_lock(path, [&] { return os::read_file(path); });
  // A file that is no settings file (a pipe, a device, far too large) counts as nothing stored.
  if (!bytes && bytes.error().kind == ErrorKind::unfit_file) return std::nullopt;
  if (!bytes) return fail("读取日志级别失败: " + bytes.error().text);
  if (!unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return non_blank(*bytes);
}

}  // namespace

Result<fs::path> log_level_file_path() {
  auto dir = os::app_data_dir(os::kAppIdentifier);
  if (!dir) return fail("无法获取日志目录: unknown path");
  if (Result<> made = os::create_private_dirs(*dir); !made) {
    return fail("创建日志目录失败: " + made.error());
  }
  return *dir / "log_level.txt";
}

Result<LogFilterState> resolve_log_filter(std::optional<std::string_view> runtime_override) {
  LogFilterStatus status;
  status.env_override = filter_variable(kLogLevelVariable);
  status.conventional_override = filter_variable(kConventionalFilterVariable);
  auto path = log_level_file_path();
  if (!path) return fail(path.error());
  // Read even when a run-time value will win, because the status reports it as well. A failure
  // here therefore fails the whole call, whatever the other sources hold.
  auto stored = read_stored_level(*path);
  if (!stored) return fail(stored.error());
  status.persisted_override = std::move(*stored);

  const std::optional<std::string> runtime =
      runtime_override ? non_blank(*runtime_override) : std::nullopt;
  // The array order is the precedence. The pairs hold references to runtime and to members of
  // status, so status must not be moved before the loop is done.
  const std::pair<const std::optional<std::string>&, LogFilterSource> candidates[] = {
      {runtime, LogFilterSource::RuntimeOverride},
      {status.persisted_override, LogFilterSource::Persisted},
      {status.env_override, LogFilterSource::EnvVar},
      {status.conventional_override, LogFilterSource::ConventionalVar},
  };
  status.active_filter = std::string(kDefaultLogFilter);
  status.source = LogFilterSource::Default;
  for (const auto& [value, source] : candidates) {
    if (value) {
      status.active_filter = *value;
      status.source = source;
      // The first value present ends the search even if it does not parse. With "loud" stored and
      // "debug" in the environment, the filter falls back to "info", not "debug", and the source
      // stays Persisted.
      break;
    }
  }

  auto filter = Filter::parse(status.active_filter);
  if (!filter) {
    warn(kLoggerTarget, "Invalid log filter '" + status.active_filter +
                            "', falling back to default '" + std::string(kDefaultLogFilter) + "'");
    // Only the filter is replaced; status.active_filter keeps the rejected text.
    filter = Filter::parse(kDefaultLogFilter);
    if (!filter) return fail("无法创建日志过滤器: " + filter.error());
  }
  return LogFilterState{std::move(*filter), std::move(status)};
}

}  // namespace murmurpad::log
