// The recording that key tests send: 0.1 s of silence, 16 kHz mono 16-bit PCM, 3,244 bytes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::providers {

std::string make_test_wav();

// The test recording on disk, in the private temporary directory under a fresh name
// ("<provider>_test_XXXXXX.wav"), removed when the object goes however the test ended. Failures:
// "Failed to create test audio file: " and the cause.
class TestRecordingFile {
 public:
  static Result<TestRecordingFile> create(std::string_view provider_id);

  TestRecordingFile(TestRecordingFile&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TestRecordingFile& operator=(TestRecordingFile&&) = delete;
  ~TestRecordingFile();
  const std::string& path() const { return path_; }

 private:
  explicit TestRecordingFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace murmurpad::providers
