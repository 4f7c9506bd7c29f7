/*
 * Reads style files as checked UTF-8 text, sets damaged ones aside and replaces files atomically.
 * There are two ways to read: read_style_file turns bad content into an Io error, while
 * read_style_text reports it through `invalid`, so that read_style_record can pass the reason to
 * keep_invalid_aside and carry on with no record. Callers wrap whole sequences in
 * with_style_file_lock.
 */
#include "styles/style_files.hpp"

#include <system_error>

#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "styles/styles_log.hpp"
#include "unicode/utf8.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {

// A missing path, a dangling link and a folder that may not be searched all set the error code, so
// each gives false and reads as "no file".
bool status_readable(const fs::path& path) {
  std::error_code error;
  [[maybe_unused]] const fs::file_status status = fs::status(path, error);
  return !error;
}

StylesResult<std::optional<std::string>> read_style_file(const fs::path& path) {
  if (!status_readable(path)) return std::optional<std::string>();
  auto bytes = os::read_file(path);
  if (!bytes) return std::unexpected(StylesError::io(bytes.error().text));
  if (!unicode::is_valid_utf8(*bytes)) {
    return std::unexpected(StylesError::io("stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(*bytes));
}

namespace detail {

Result<std::optional<std::string>> read_style_text(const fs::path& path, std::string& invalid) {
  if (!status_readable(path)) return std::optional<std::string>();
  std::error_code error;
  if (fs::is_directory(path, error)) {
    invalid = "not a file";
    return std::optional<std::string>();
  }
  auto bytes = os::read_file(path);
  // Only an unfit file counts as damaged. Other read errors must fail instead, or a passing fault
  // would get a good file moved aside.
  if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
    invalid = std::move(bytes.error().text);
    return std::optional<std::string>();
  }
  if (!bytes) return fail(std::move(bytes.error().text));
  if (!unicode::is_valid_utf8(*bytes)) {
    invalid = "stream did not contain valid UTF-8";
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(*bytes));
}

Result<> keep_invalid_aside(const fs::path& path, std::string_view invalid) {
  Result<fs::path> aside = core::move_aside_invalid_locked(path);
  if (!aside) return fail(std::move(aside.error()));
  log::warn(kStorageLogTarget,
            "Unreadable " + path.filename().string() + " moved aside: " + std::string(invalid),
            {{"moved_to", aside->string()}});
  return {};
}

}  // namespace detail

StylesResult<> write_style_file(const fs::path& path, std::string_view text) {
  const fs::path dir = path.parent_path();
  if (!status_readable(dir)) {
    if (Result<> made = os::create_private_dirs(dir); !made) {
      return std::unexpected(StylesError::io(made.error()));
    }
  }
  if (auto written = os::write_file_atomic(path, text, 0600); !written) {
    return std::unexpected(StylesError::io(written.error()));
  }
  return {};
}

}  // namespace murmurpad::styles
