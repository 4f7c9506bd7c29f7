// File access shared by the style files: each file has one lock, taken around a whole
// load-change-save sequence, and every write replaces the file atomically with mode 0600, so a
// reader never sees half a file and two sequences never lose each other's changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/strict_reader.hpp"
#include "os/file_lock.hpp"
#include "runtime/result.hpp"
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

// Whether the path's status can be read (following links): in practice, whether it exists.
bool status_readable(const std::filesystem::path& path);

// The whole file as UTF-8 text; none when nothing exists at the path. Unreadable or invalid
// UTF-8: Io.
StylesResult<std::optional<std::string>> read_style_file(const std::filesystem::path& path);

namespace detail {
// The file's UTF-8 text, none when nothing is at the path; a folder or a file that is not UTF-8
// answers none with the reason in `invalid`. Failure: the file cannot be read.
Result<std::optional<std::string>> read_style_text(const std::filesystem::path& path,
                                                   std::string& invalid);
// Moves the file aside ("<name>.invalid-<UTC time>") and logs why. Failure: the move's.
Result<> keep_invalid_aside(const std::filesystem::path& path, std::string_view invalid);
}  // namespace detail

// The record a style file holds, none when nothing is at the path. A file that is no such record
// (a folder, not UTF-8, not JSON, a record that does not read) is moved aside with its bytes and
// reads as none: one damaged file must not fail every read and save of its store until it is
// repaired by hand. The caller holds the file's lock. Failure: the file cannot be read or moved.
template <class T>
Result<std::optional<T>> read_style_record(const std::filesystem::path& path) {
  std::string invalid;
  Result<std::optional<std::string>> text = detail::read_style_text(path, invalid);
  if (!text) return fail(std::move(text.error()));
  if (invalid.empty()) {
    if (!*text) return std::optional<T>();
    Result<T> parsed = json::decode<T>(**text);
    if (parsed) return std::optional<T>(std::move(*parsed));
    invalid = std::move(parsed.error());
  }
  if (Result<> aside = detail::keep_invalid_aside(path, invalid); !aside) {
    return fail(std::move(aside.error()));
  }
  return std::optional<T>();
}

// Creates the directory (with its parents) when missing and replaces the file; failures are Io.
StylesResult<> write_style_file(const std::filesystem::path& path, std::string_view text);

// Runs body() holding the lock of `path`. A lock that cannot be set up is the Io error of the
// body's error type (StylesError, AppIconError).
template <class Body>
auto with_style_file_lock(const std::filesystem::path& path, Body&& body)
    -> std::invoke_result_t<Body> {
  using Error = typename std::invoke_result_t<Body>::error_type;
  Result<os::FileLockGuard> guard = os::lock_file(path);
  if (!guard) return std::unexpected(Error::io(std::move(guard.error())));
  return std::forward<Body>(body)();
}

}  // namespace murmurpad::styles
