#include "history/week_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/unique_fd.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClosing = "\n]";
// A record's closing brace: raw line breaks stand only between the values of a week file (those
// inside strings are escaped), and only a record of the array closes at an indentation of two.
constexpr std::string_view kRecordEnd = "\n  }";
constexpr std::string_view kRecordStart = "\n  {";
// The torn addition's own record, when its bytes landed with a gap, and the one before it.
constexpr int kTornRecords = 2;

std::unexpected<std::string> errno_failure(std::string_view operation) {
  return fail(std::string(operation) + ": " + std::strerror(errno));
}

Result<> write_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure("write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return {};
}

bool ends_with_closing(int fd, off_t size) {
  if (size < static_cast<off_t>(kClosing.size()) + 1) return false;
  char tail[2] = {};
  return ::pread(fd, tail, sizeof tail, size - 2) == 2 && std::string_view(tail, 2) == kClosing;
}

// What may follow the last whole record of a week whose addition was cut short.
bool torn_addition(std::string_view after) {
  return kClosing.starts_with(after) || after.starts_with(',');
}

}  // namespace

Result<std::optional<FileStamp>> append_in_place(const fs::path& path, const FileStamp& stamp,
                                                 std::string_view records_text) {
  // A file that cannot be opened here (a link, say) is left to the whole write.
  const os::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!file.open()) return std::optional<FileStamp>();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno_failure("stat");
  if (!S_ISREG(info.st_mode) || stamp_from(info) != stamp ||
      !ends_with_closing(file.get(), info.st_size)) {
    return std::optional<FileStamp>();
  }
  std::string tail(records_text);
  tail += kClosing;
  if (Result<> written = write_at(file.get(), tail, info.st_size - 2); !written)
    return fail(written.error());
  if (::fdatasync(file.get()) != 0) return errno_failure("fdatasync");
  if (::fchmod(file.get(), 0600) != 0) return errno_failure("chmod");
  if (::fstat(file.get(), &info) != 0) return errno_failure("stat");
  return std::optional<FileStamp>(stamp_from(info));
}

std::optional<std::vector<HistoryRecord>> records_before_torn_tail(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
  for (int record = 0; record < kTornRecords; ++record) {
    const std::size_t end = rest.rfind(kRecordEnd);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view whole = rest.substr(0, end + kRecordEnd.size());
    if (torn_addition(rest.substr(whole.size()))) {
      std::string week(whole);
      week += kClosing;
      if (Result<std::vector<HistoryRecord>> records = parse_records(week)) {
        return std::move(*records);
      }
    }
    rest = rest.substr(0, end);
  }
  return std::nullopt;
}

std::optional<std::string> week_text_without(std::string_view text, std::size_t count,
                                             const std::function<bool(std::size_t)>& keep) {
  // "[" record ("," record)* "\n]", each record opening with "\n  {".
  if (count == 0 || !text.starts_with('[') || !text.ends_with(kClosing)) return std::nullopt;
  std::vector<std::size_t> starts;
  starts.reserve(count + 1);
  for (std::size_t at = text.find(kRecordStart); at != std::string_view::npos;
       at = text.find(kRecordStart, at + kRecordStart.size())) {
    if (text[at - 1] != (starts.empty() ? '[' : ',')) return std::nullopt;
    starts.push_back(at);
  }
  if (starts.size() != count) return std::nullopt;
  starts.push_back(text.size() - kClosing.size() + 1);  // as if one more record followed
  std::string kept = "[";
  kept.reserve(text.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    if (kept.size() > 1) kept += ',';
    kept.append(text.substr(starts[i], starts[i + 1] - 1 - starts[i]));
  }
  if (kept.size() == 1) return std::string();
  kept += kClosing;
  return kept;
}

}  // namespace murmurpad::history
