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

#include "os/file_lock.hpp"
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

// Whether the path's status can be read (following links): in practice, whether it exists.
bool status_readable(const std::filesystem::path& path);

// The whole file as UTF-8 text; none when nothing exists at the path. Unreadable or invalid
// UTF-8: Io.
StylesResult<std::optional<std::string>> read_style_file(const std::filesystem::path& path);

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
