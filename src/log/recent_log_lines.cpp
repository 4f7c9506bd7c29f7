#include "log/recent_log_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "os/unique_fd.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::log {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

using Fd = os::UniqueFd;

std::string system_error() {
  return std::strerror(errno);
}

Result<> read_at(int fd, char* into, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, into, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error());
    if (got == 0) return fail("the file became shorter while it was read");
    into += got;
    length -= static_cast<std::size_t>(got);
    offset += got;
  }
  return {};
}

}  // namespace

Result<std::string> read_last_lines(const std::filesystem::path& path, std::uint64_t count) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error());
  struct stat metadata {};
  if (::fstat(fd.get(), &metadata) != 0) return fail(system_error());
  if (count == 0) return std::string();
  // Lines the writer appends meanwhile are left out: the size is taken once.
  const auto size = static_cast<std::uint64_t>(metadata.st_size);

  // `tail` holds the bytes [start, size); grow it backwards until it holds `count` line feeds
  // before its final byte, or the whole file.
  std::vector<std::string> chunks;  // from the end backwards
  std::uint64_t start = size;
  std::uint64_t feeds = 0;
  std::optional<std::uint64_t> begin;  // where the kept lines start in the earliest chunk
  while (start > 0 && !begin) {
    const std::uint64_t length = std::min<std::uint64_t>(kChunk, start);
    start -= length;
    std::string chunk(length, '\0');
    if (Result<> read = read_at(fd.get(), chunk.data(), length, static_cast<off_t>(start)); !read) {
      return fail(read.error());
    }
    // The final line feed of the file ends the last line; it is no separator.
    const std::uint64_t scan_end = start + length == size && !chunk.empty() ? length - 1 : length;
    for (std::uint64_t i = scan_end; i-- > 0;) {
      if (chunk[i] == '\n' && ++feeds == count) {
        begin = i + 1;
        break;
      }
    }
    chunks.push_back(std::move(chunk));
  }
  std::string tail;
  tail.reserve(size - start);
  for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) tail.append(*chunk);
  std::string_view kept(tail);
  if (begin) kept.remove_prefix(*begin);
  const bool final_feed = kept.ends_with('\n');
  if (final_feed) kept.remove_suffix(1);
  if (!unicode::is_valid_utf8(kept)) return fail("stream did not contain valid UTF-8");

  std::string answer;
  answer.reserve(kept.size());
  while (true) {
    const std::size_t end = kept.find('\n');
    std::string_view line = kept.substr(0, end);
    const bool ended = end != std::string_view::npos || final_feed;
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    answer.append(line);
    if (end == std::string_view::npos) break;
    answer.push_back('\n');
    kept.remove_prefix(end + 1);
  }
  return answer;
}

}  // namespace murmurpad::log
