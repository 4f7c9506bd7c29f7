// The permission bits of a file, for tests that check settings files stay private.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace murmurpad::testing {

// 0 when the file cannot be stat()ed.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace murmurpad::testing
