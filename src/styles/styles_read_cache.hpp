// The list last read from a styles file, kept with the file's identity at that read: a load of an
// unchanged file (a dictation's style match, the pages' reads) answers a copy of it instead of
// parsing and migrating the file again. Every save of this process forgets it, and a file that
// anyone else replaced or wrote has another inode, size or change time.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "styles/style.hpp"

namespace murmurpad::styles {

// What tells one state of a file from another without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};
  std::timespec changed{};

  bool operator==(const FileStamp& other) const;
};

// The file's stamp now; none when it cannot be read (a missing file among others).
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

// A copy of the list kept for `file`, when it was read from the file as `stamp` shows it.
std::optional<std::vector<Style>> kept_styles(const std::filesystem::path& file,
                                              const FileStamp& stamp);
// Keeps `styles` as read from `file` when it had `stamp` (taken before the read), unless the file
// changed less than a second before: its stamp may not tell that change from a later one.
void keep_styles(const std::filesystem::path& file, const FileStamp& stamp,
                 const std::vector<Style>& styles);
void forget_kept_styles();

}  // namespace murmurpad::styles
