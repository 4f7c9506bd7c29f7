/*
 * Scans the crash directory and turns what it finds into JSON for the pages. read_crash_dir
 * filters entries by type and name, takes their metadata and each log's recorded time, and sorts
 * both kinds. crash_reports_json then formats that listing without touching the disk again.
 * Unreadable or vanished entries are skipped, so one bad file does not cost the whole list.
 */
#include "crash/report_list.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "crash/artifacts.hpp"
#include "crash/directory.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;

// Bounds the work on a log that lacks the line, however many lines it has.
constexpr std::size_t kTimestampSearchLines = 64;
constexpr std::string_view kTimestampKey = "timestamp_utc:";

// The entry's own time and size (a link is not followed).
bool own_metadata(const fs::path& path, std::optional<FileTime>& modified, std::uint64_t& size) {
  // For a link, these are the link's own size and time, although read_crash_dir follows it to
  // decide whether it is a regular file.
  struct stat metadata {};
  if (::lstat(path.c_str(), &metadata) != 0) return false;
  size = static_cast<std::uint64_t>(metadata.st_size);
  modified = FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(metadata.st_mtim.tv_sec) +
      std::chrono::nanoseconds(metadata.st_mtim.tv_nsec)));
  return true;
}

template <class File>
void sort_newest_first(std::vector<File>& files) {
  // The key maps a missing time to 1970 and raises earlier times to it as well, so these all tie
  // at the end of the list, and the stable sort leaves them in scan order.
  std::ranges::stable_sort(files, std::greater<>(), [](const File& file) {
    return std::max(file.modified.value_or(FileTime{}), FileTime{});
  });
}

// Null stands both for an unknown time and for one before 1970, which rfc3339_utc declines to
// format.
nlohmann::ordered_json time_or_null(const std::optional<FileTime>& time) {
  if (!time) return nullptr;
  std::optional<std::string> text = rfc3339_utc(*time);
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<fs::path> crash_reports_dir() {
  std::optional<fs::path> dir = resolve_crash_dir();
  if (!dir) return fail("Failed to locate crash directory");
  return *dir;
}

Result<CrashDirListing> read_crash_dir(const fs::path& dir) {
  CrashDirListing listing;
  std::error_code error;
  (void)fs::status(dir, error);
  // A failed status counts as nothing to list. Only a path that can be examined but not opened as
  // a directory becomes an error below.
  if (error) return listing;
  fs::directory_iterator entries(dir, error);
  if (error) return fail("Failed to read crash directory: " + error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    // An error partway through ends the scan but keeps the entries gathered so far.
    if (error) break;
    const fs::path path = dir / entries->path().filename();
    std::error_code kind_error;
    // Uses its own error code, so an entry that cannot be examined is skipped without ending the
    // scan.
    if (!fs::is_regular_file(path, kind_error)) continue;
    const std::string name = path.filename().string();
    // The name goes into JSON, whose strings must be UTF-8.
    if (!unicode::is_valid_utf8(name)) continue;
    const bool crash_log = is_crash_log_name(name);
    if (!crash_log && !is_dump_name(name)) continue;
    std::optional<FileTime> modified;
    std::uint64_t size = 0;
    // Also covers a file deleted since the directory was read.
    if (!own_metadata(path, modified, size)) continue;
    if (crash_log) {
      // "crash-ab12.log" gives "ab12". Cutting both ends relies on is_crash_log_name accepting
      // only names that have this prefix and suffix.
      std::string_view id(name);
      id.remove_prefix(std::string_view("crash-").size());
      id.remove_suffix(std::string_view(".log").size());
      listing.crash_logs.push_back(CrashLogFile{.crash_id = std::string(unicode::trim(id)),
                                                .file_name = name,
                                                .path = path,
                                                .modified = modified,
                                                .size_bytes = size,
                                                .timestamp_utc = read_crash_timestamp(path)});
    } else {
      listing.minidumps.push_back(
          MinidumpFile{.file_name = name, .path = path, .modified = modified, .size_bytes = size});
    }
  }
  sort_newest_first(listing.crash_logs);
  sort_newest_first(listing.minidumps);
  return listing;
}

std::optional<std::string> read_crash_timestamp(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  // The count is tested before getline, so a 65th line is never read.
  for (std::size_t read = 0; read < kTimestampSearchLines && std::getline(in, line); ++read) {
    if (line.ends_with('\r')) line.pop_back();
    // Gives up on the whole log, not just the line, so a returned value is always valid UTF-8 for
    // the JSON.
    if (!unicode::is_valid_utf8(line)) return std::nullopt;
    std::string_view trimmed = unicode::trim(line);
    if (!trimmed.starts_with(kTimestampKey)) continue;
    std::string_view value = unicode::trim(trimmed.substr(kTimestampKey.size()));
    // A key with nothing after it does not end the search; a later line may still hold the value.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> rfc3339_utc(FileTime time) {
  // Rejecting earlier times keeps the seconds and the fraction below non-negative.
  if (time < FileTime{}) return std::nullopt;
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  // gmtime_r fills the local tm, so calls on different threads do not share a buffer.
  gmtime_r(&whole, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // Picks the shortest of three widths that loses nothing: 250'000'000 ns gives ".250",
  // 250'500'000 gives ".250500" and 1'500 gives ".000001500". A whole second gets no fraction.
  if (nanos % 1'000'000 == 0 && nanos != 0) {
    text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0 && nanos != 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos != 0) {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "+00:00";
}

// Keeps the listing's order, and ordered_json keeps the keys in the order they are assigned here.
nlohmann::ordered_json crash_reports_json(const fs::path& dir, const CrashDirListing& listing) {
  nlohmann::ordered_json logs = nlohmann::ordered_json::array();
  for (const CrashLogFile& log : listing.crash_logs) {
    nlohmann::ordered_json entry;
    entry["crash_id"] = log.crash_id;
    entry["file_name"] = log.file_name;
    entry["timestamp_utc"] = log.timestamp_utc ? nlohmann::ordered_json(*log.timestamp_utc)
                                               : nlohmann::ordered_json(nullptr);
    entry["modified_utc"] = time_or_null(log.modified);
    entry["size_bytes"] = log.size_bytes;
    logs.push_back(std::move(entry));
  }
  nlohmann::ordered_json dumps = nlohmann::ordered_json::array();
  for (const MinidumpFile& dump : listing.minidumps) {
    nlohmann::ordered_json entry;
    entry["file_name"] = dump.file_name;
    entry["modified_utc"] = time_or_null(dump.modified);
    entry["size_bytes"] = dump.size_bytes;
    dumps.push_back(std::move(entry));
  }
  nlohmann::ordered_json answer;
  // A directory path may contain bytes that are not UTF-8; they are replaced for display, so this
  // text need not lead back to the directory.
  answer["directory"] = unicode::from_utf8_lossy(dir.native());
  answer["crash_logs"] = std::move(logs);
  answer["minidumps"] = std::move(dumps);
  return answer;
}

}  // namespace murmurpad::crash
