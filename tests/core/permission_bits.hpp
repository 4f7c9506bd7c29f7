// The permission bits of a settings file, for tests that check files stay private.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace murmurpad::core {

// 0 when the file cannot be examined.
inline mode_t permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace murmurpad::core
