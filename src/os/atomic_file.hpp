// Atomic whole-file writes: the bytes go to a temporary file created in the target's directory
// with the requested mode, are flushed to disk, and the temporary file is renamed over the
// target. A reader sees either the old or the new content, never a mix; with mode 0600 the file
// is never readable by others, not even for a moment. The caller holds any lock it needs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::os {

// Errors are "<operation> <path>: <strerror text>", for example
// "open /x/.y.tmp-123: Permission denied". On failure the target is left as it was and the
// temporary file is removed.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0600);

// The name of the file a temporary file of write_file_atomic stands in for: "a.json" for
// ".a.json.tmp-0123456789abcdef"; nullopt for any other name.
std::optional<std::string> atomic_temp_target_name(std::string_view temp_name);

// What a stored file of each kind may hold. A file beyond its limit is treated like a corrupt one.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{8} << 20;
inline constexpr std::size_t kHistoryFileLimit = std::size_t{256} << 20;

// The whole file as bytes. Only a regular file (or a link to one) is read, and at most `limit`
// bytes of it: the open never waits (a named pipe without a writer, a device), and a file that is
// not regular or holds more fails at once with the kind ErrorKind::unfit_file and the text "not a
// regular file" or "larger than <limit> bytes". Other failures, a folder among them ("Is a
// directory"), are the strerror text.
KindResult<std::string> read_file(const std::filesystem::path& path,
                                  std::size_t limit = kSettingsFileLimit);

}  // namespace murmurpad::os
