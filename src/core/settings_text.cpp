/*
 * Reads, replaces, edits and sets aside settings text files under a lock taken per path. Reading
 * turns a missing, unfit or non-UTF-8 file into nullopt so that the caller can use defaults, while
 * other failures come back as errors. The replacing and the editing writer hold one lock from the
 * look at the old content to the atomic write, and may first rename the old file to a timestamped
 * name. Code that already holds the lock calls the locked variant of that move.
 */
#include "core/settings_text.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

// "20240131T235959Z"
std::string utc_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  // The text takes 16 characters and a terminator, so it fits the buffer; strftime would return 0
  // if it did not.
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(text, length);
}

// A second move within the same second must not replace the copy the first one kept.
fs::path free_aside_path(const fs::path& path) {
  const std::string base = path.string() + ".invalid-" + utc_timestamp();
  fs::path candidate = base;
  std::error_code ec;
  // With "x.invalid-T" taken, this tries "x.invalid-T-1", then "x.invalid-T-2". symlink_status
  // does not follow links, so a dangling link also counts as taken.
  for (int n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return candidate;
}

}  // namespace

void warn_unfit_file(const fs::path& path, std::string_view what, std::string_view cause,
                     const log::SpanRef& span) {
  log::warn(kConfigTarget,
            std::string(what) + " is " + std::string(cause) + "; ignoring and using defaults",
            {{"path", path.string()}}, span);
}

Result<std::optional<std::string>> read_text_file_locked(const fs::path& path,
                                                         std::string_view what,
                                                         const log::SpanRef& span) {
  std::error_code ec;
  // exists follows links, so a link whose target is gone reads as a missing file.
  if (!fs::exists(path, ec)) return std::nullopt;
  auto bytes = os::with_file_lock(path, [&] { return os::read_file(path); });
  if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
    warn_unfit_file(path, what, bytes.error().text, span);
    return std::nullopt;
  }
  if (!bytes) return fail("Failed to read " + std::string(what) + ": " + bytes.error().text);
  if (!unicode::is_valid_utf8(*bytes)) {
    log::warn(kConfigTarget, std::string(what) + " is not valid UTF-8; ignoring and using defaults",
              {{"path", path.string()}, {"error", "stream did not contain valid UTF-8"}}, span);
    return std::nullopt;
  }
  return std::move(*bytes);
}

Result<> write_settings_file(const fs::path& path, std::string_view text, std::string_view what) {
  auto written = os::with_file_lock(path, [&] { return os::write_file_atomic(path, text, 0600); });
  if (!written) return fail("Failed to write " + std::string(what) + ": " + written.error());
  return {};
}

Result<> replace_settings_file(const fs::path& path, std::string_view text, std::string_view what,
                               const std::function<bool(std::string_view current)>& readable) {
  auto written = os::with_file_lock(path, [&]() -> Result<> {
    std::error_code ec;
    // Unlike exists(path), this also sees a dangling link, which then fails to read and is moved
    // aside instead of being replaced.
    if (fs::exists(fs::symlink_status(path, ec))) {
      // Starts out as a failure, so a folder skips the read and goes straight to the move aside.
      Result<std::string> bytes = fail(std::string("a folder"));
      if (!fs::is_directory(path, ec)) bytes = os::read_file(path);
      if (!bytes || !unicode::is_valid_utf8(*bytes) || !readable(*bytes)) {
        // The lock is already held here, hence the locked variant. If the move fails, nothing is
        // written and the old content stays in place.
        if (Result<fs::path> aside = move_aside_invalid_locked(path); !aside) {
          return fail(std::move(aside.error()));
        }
      }
    }
    return os::write_file_atomic(path, text, 0600);
  });
  if (!written) return fail("Failed to write " + std::string(what) + ": " + written.error());
  return {};
}

Result<> update_settings_file(
    const fs::path& path, std::string_view what,
    const std::function<Result<std::string>(std::optional<std::string> current)>& change) {
  return os::with_file_lock(path, [&]() -> Result<> {
    std::optional<std::string> current;
    std::error_code ec;
    if (fs::exists(path, ec)) {
      auto bytes = os::read_file(path);
      if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
        // What is there is not replaced unseen: it goes aside like a file that does not parse.
        warn_unfit_file(path, what, bytes.error().text, nullptr);
        if (Result<fs::path> aside = move_aside_invalid_locked(path); !aside) {
          return fail("Failed to write " + std::string(what) + ": " + aside.error());
        }
      } else if (!bytes) {
        // A file that exists but cannot be read right now ends the update before the write, so its
        // content is not lost.
        return fail("Failed to read " + std::string(what) + ": " + bytes.error().text);
      } else if (unicode::is_valid_utf8(*bytes)) {
        current = std::move(*bytes);
      }
    }
    Result<std::string> next = change(std::move(current));
    // An error from the callback is passed on without a prefix, and the write below is skipped.
    if (!next) return fail(std::move(next.error()));
    auto written = os::write_file_atomic(path, *next, 0600);
    if (!written) return fail("Failed to write " + std::string(what) + ": " + written.error());
    return {};
  });
}

bool is_safe_file_name_part(std::string_view text) {
  // Upper case is refused along with dots and slashes: "my_style-2" passes, "My.style" does not.
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  return !text.empty() && std::ranges::all_of(text, allowed);
}

Result<> set_owner_only_permissions(const fs::path& path) {
  int rc;
  // A signal can interrupt the call before it changes anything, so EINTR means trying again; any
  // other error is reported.
  do {
    rc = ::chmod(path.c_str(), 0600);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(std::string("Failed to set file permissions: ") + std::strerror(errno));
  return {};
}

// The free name is chosen and used under the caller's lock, because rename silently replaces an
// existing file: without the lock, two processes could pick the same name and one kept copy would
// be lost.
Result<fs::path> move_aside_invalid_locked(const fs::path& path) {
  fs::path aside = free_aside_path(path);
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) return fail("Failed to move aside " + path.string() + ": " + ec.message());
  log::warn(kConfigTarget, "Unreadable settings file moved aside to " + aside.string(),
            {{"path", path.string()}, {"moved_to", aside.string()}});
  return aside;
}

Result<fs::path> move_aside_invalid(const fs::path& path) {
  return os::with_file_lock(path, [&] { return move_aside_invalid_locked(path); });
}

}  // namespace murmurpad::core
