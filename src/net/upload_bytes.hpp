// The bytes a request uploads: held in memory, or read from an open file while the request goes
// out (again from its start when it is sent again), so that a large recording is never read
// into memory whole. Copies share the bytes or the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::net {

class UploadBytes {
 public:
  UploadBytes() = default;
  explicit UploadBytes(std::string bytes);

  // A regular file, opened so that the open cannot block (a FIFO or a device is refused: "not a
  // regular file"). Fails with the system's error text.
  static Result<UploadBytes> open_file(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  // Copies up to `length` bytes from `offset` on into `into`: how many (0 past the end), or -1
  // with errno set when the file cannot be read.
  std::ptrdiff_t read_at(std::uint64_t offset, char* into, std::size_t length) const;

 private:
  struct OpenFile;
  std::shared_ptr<const std::string> memory_;
  std::shared_ptr<const OpenFile> file_;
  std::uint64_t size_ = 0;
};

}  // namespace murmurpad::net
