// The silent test recording on disk for key tests that send a file: a fresh name in the
// application's private temporary directory, never a fixed shared one, removed when the object
// goes, however the test ends.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::providers {

class TestRecordingFile {
 public:
  // "<provider>_test_XXXXXX.wav" holding make_test_wav(). Failure:
  // "Failed to create test audio file: <cause>".
  static Result<TestRecordingFile> create(std::string_view provider_id);

  TestRecordingFile(TestRecordingFile&& other) noexcept;
  TestRecordingFile& operator=(TestRecordingFile&&) = delete;
  ~TestRecordingFile();

  const std::string& path() const { return path_; }

 private:
  explicit TestRecordingFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace murmurpad::providers
