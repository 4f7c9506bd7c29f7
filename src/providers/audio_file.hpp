// Reading the recording a provider request sends. Failures carry the system's error text
// ("No such file or directory (os error 2)"); callers put their own prefix in front.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/base64.hpp"
#include "net/upload_bytes.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// A recording that no file holds (the disk refused it), readable by the functions below under
// path() while the object lives: the providers take their audio by path.
class HeldAudio {
 public:
  explicit HeldAudio(std::string wav);
  ~HeldAudio();
  HeldAudio(const HeldAudio&) = delete;
  HeldAudio& operator=(const HeldAudio&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The size in bytes from the file's metadata.
Result<std::uintmax_t> audio_file_size(const std::string& path);
// The whole file.
Result<std::string> read_audio_file(const std::string& path);
// The file as a request uploads it: read while the request goes out, never whole; a regular file
// only.
Result<net::UploadBytes> open_audio_upload(const std::string& path);

using net::base64_encode;

// The last component of the path when it is an ordinary name in UTF-8, else "audio.wav"
// (also for a path that ends in "." or "..").
std::string audio_file_name(const std::string& path);

}  // namespace murmurpad::providers
