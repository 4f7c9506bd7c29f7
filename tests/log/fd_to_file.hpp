// Points a standard stream's descriptor (1 or 2) at a file for the life of the object, so a test
// can read what was written to the console.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace murmurpad::testing {

class FdToFile {
 public:
  FdToFile(int fd, const std::filesystem::path& path) : fd_(fd), saved_(::dup(fd)) {
    flush_stdio();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  ~FdToFile() {
    flush_stdio();
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  FdToFile(const FdToFile&) = delete;
  FdToFile& operator=(const FdToFile&) = delete;

 private:
  static void flush_stdio() {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  int fd_;
  int saved_;
};

}  // namespace murmurpad::testing
