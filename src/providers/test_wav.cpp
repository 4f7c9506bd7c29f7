/*
 * Makes a short silent WAV in memory and puts it on disk as a uniquely named file owned by one
 * object. Creation opens the file, hands its path to the owner and only then writes the bytes, and
 * the owner's destructor unlinks the path.
 */
#include "providers/test_wav.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "audio/wav_writer.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::providers {

std::string make_test_wav() {
  constexpr std::size_t kFrames = 1600;
  constexpr std::uint32_t kSampleRate = 16000;
  const std::vector<float> silence(kFrames, 0.0F);
  return audio::wav_bytes(silence, kSampleRate);
}

Result<TestRecordingFile> TestRecordingFile::create(std::string_view provider_id) {
  auto dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return fail("Failed to create test audio file: " + dir.error());
  std::string path = (*dir / (std::string(provider_id) + "_test_XXXXXX.wav")).string();
  // The 4 is the length of ".wav": mkstemps replaces the six X before that suffix, in place in
  // path.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return fail("Failed to create test audio file: " + std::string(std::strerror(errno)));
  // Owning the path before the first write means a failed write below also removes the file.
  TestRecordingFile file(std::move(path));
  const std::string bytes = make_test_wav();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close can change errno, so the cause is kept first.
      const int code = errno;
      ::close(fd);
      return fail("Failed to create test audio file: " + std::string(std::strerror(code)));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return file;
}

TestRecordingFile::~TestRecordingFile() {
  // A moved-from object has an empty path, so the file is unlinked once, by its last owner.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace murmurpad::providers
