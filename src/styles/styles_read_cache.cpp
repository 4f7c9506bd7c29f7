#include "styles/styles_read_cache.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <utility>

namespace murmurpad::styles {
namespace {

struct Kept {
  std::filesystem::path file;
  FileStamp stamp;
  std::vector<Style> styles;
};

std::mutex g_mutex;
std::optional<Kept> g_kept;

bool same_time(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// File times come from a clock that moves in ticks of milliseconds, so two writes of one size
// within a tick leave one stamp: a list read from a file changed less than this long ago is not
// kept, since a write after the read could leave the stamp as it was.
constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

bool changed_lately(const FileStamp& stamp) {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t age = (std::int64_t{now.tv_sec} - stamp.changed.tv_sec) * 1'000'000'000 +
                           (now.tv_nsec - stamp.changed.tv_nsec);
  return age < kSettledNanoseconds;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         same_time(modified, other.modified) && same_time(changed, other.changed);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{.device = status.st_dev,
                   .inode = status.st_ino,
                   .size = status.st_size,
                   .modified = status.st_mtim,
                   .changed = status.st_ctim};
}

std::optional<std::vector<Style>> kept_styles(const std::filesystem::path& file,
                                              const FileStamp& stamp) {
  std::lock_guard lock(g_mutex);
  if (!g_kept || g_kept->file != file || !(g_kept->stamp == stamp)) return std::nullopt;
  return g_kept->styles;
}

void keep_styles(const std::filesystem::path& file, const FileStamp& stamp,
                 const std::vector<Style>& styles) {
  if (changed_lately(stamp)) return;
  std::lock_guard lock(g_mutex);
  g_kept = Kept{.file = file, .stamp = stamp, .styles = styles};
}

void forget_kept_styles() {
  std::lock_guard lock(g_mutex);
  g_kept.reset();
}

}  // namespace murmurpad::styles
