// Reading and writing settings text files under their file lock.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// The log target of the settings files' warnings.
inline constexpr std::string_view kConfigTarget = "murmurpad_speech::modules::config";

// nullopt when the file does not exist (no lock taken), is not valid UTF-8 (then a warning
// "<what> is not valid UTF-8; ignoring and using defaults" with fields path and error, target
// "murmurpad_speech::modules::config"), or is not a regular file or larger than a settings file
// may be (see warn_unfit_file). Other failures: "Failed to read <what>: <cause>".
// The text is returned untrimmed. The warning carries `span`.
Result<std::optional<std::string>> read_text_file_locked(const std::filesystem::path& path,
                                                         std::string_view what,
                                                         const log::SpanRef& span = nullptr);

// The warning for a stored file that os::read_file refused as unfit (`cause` is its text): "<what>
// is not a regular file; ignoring and using defaults", with the field path.
void warn_unfit_file(const std::filesystem::path& path, std::string_view what,
                     std::string_view cause, const log::SpanRef& span = nullptr);

// Writes the whole text (no newline added) atomically under the path's lock, into a temporary
// file created 0600 in the same directory and renamed over the target, so the file is never
// half-written and never readable by others. Failure: "Failed to write <what>: <cause>".
Result<> write_settings_file(const std::filesystem::path& path, std::string_view text,
                             std::string_view what);

// The same for a file whose unreadable content must survive the save: when the file there cannot
// be read, is not UTF-8 or is text that `readable` refuses, it is moved aside first (see
// move_aside_invalid). A move that fails fails the save with "Failed to write <what>: <cause>".
Result<> replace_settings_file(const std::filesystem::path& path, std::string_view text,
                               std::string_view what,
                               const std::function<bool(std::string_view current)>& readable);

// A read-modify-write of one settings file under a single hold of its lock: `change` receives
// the current text (nullopt when the file is missing or not valid UTF-8) and answers the new
// text, which replaces the file atomically before the lock is released, so no other writer of
// this or another process runs between the read and the rename. `change` must not wait on
// anything and must not lock the same path. Failures: "Failed to read <what>: <cause>",
// "Failed to write <what>: <cause>", and the text `change` fails with.
Result<> update_settings_file(
    const std::filesystem::path& path, std::string_view what,
    const std::function<Result<std::string>(std::optional<std::string> current)>& change);
// Sets the permission bits to 0600; failure "Failed to set file permissions: <cause>".
Result<> set_owner_only_permissions(const std::filesystem::path& path);

// True when the text is non-empty and only [a-z0-9_-]: safe to use as part of a settings file
// name (no separators, dots or other ways out of the settings directory).
bool is_safe_file_name_part(std::string_view text);

// Moves an unreadable settings file aside to "<name>.invalid-<UTC time YYYYMMDDTHHMMSSZ>" in the
// same directory and logs a warning naming the new path; returns that path.
Result<std::filesystem::path> move_aside_invalid(const std::filesystem::path& path);
// The same for a caller that already holds the path's file lock.
Result<std::filesystem::path> move_aside_invalid_locked(const std::filesystem::path& path);

}  // namespace murmurpad::core
