/*
 * Serves audio bytes by path, whether the path names a file on disk or a recording kept in memory.
 * A HeldAudio object registers its bytes in a process-wide map under a made-up path, and the size,
 * read and upload functions look in that map before they turn to the file system. A mutex guards
 * the map.
 */
#include "providers/audio_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "unicode/utf8.hpp"

namespace murmurpad::providers {

namespace {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::mutex g_held_mutex;
std::map<std::string, std::shared_ptr<const std::string>> g_held;

// Returns a shared owner and not a reference, so a reader keeps the bytes even if the HeldAudio is
// destroyed right after the lock is released.
std::shared_ptr<const std::string> held_audio(const std::string& path) {
  const std::lock_guard lock(g_held_mutex);
  const auto found = g_held.find(path);
  return found == g_held.end() ? nullptr : found->second;
}

}  // namespace

HeldAudio::HeldAudio(std::string wav) {
  // The atomic counter gives each object its own name without taking the lock; the first one is
  // "recording-1.wav".
  static std::atomic<std::uint64_t> counter = 0;
  // A relative name under a folder no file is made in; the held bytes are found before any file.
  path_ = "held-in-memory/recording-" + std::to_string(++counter) + ".wav";
  const std::lock_guard lock(g_held_mutex);
  g_held[path_] = std::make_shared<const std::string>(std::move(wav));
}

HeldAudio::~HeldAudio() {
  const std::lock_guard lock(g_held_mutex);
  g_held.erase(path_);
}

Result<std::uintmax_t> audio_file_size(const std::string& path) {
  if (const auto held = held_audio(path)) return static_cast<std::uintmax_t>(held->size());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  return static_cast<std::uintmax_t>(info.st_size);
}

Result<std::string> read_audio_file(const std::string& path) {
  if (const auto held = held_audio(path)) return *held;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string bytes;
  struct stat info {};
  // The size only serves to reserve memory. If it cannot be had, or the file changes meanwhile,
  // the loop still reads until the end of the file.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return fail(os_error_text(code));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<net::UploadBytes> open_audio_upload(const std::string& path) {
  if (const auto held = held_audio(path)) return net::UploadBytes(*held);
  return net::UploadBytes::open_file(path);
}

std::string audio_file_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // A path such as "clips/" has an empty last component and gets the fallback name, while
  // "clips/a.wav" gives "a.wav".
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name)) {
    return "audio.wav";
  }
  return name;
}

}  // namespace murmurpad::providers
