#include "history/stored_summary.hpp"

#include <cstdint>

#include "core/config_dir.hpp"
#include "history/week_files.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/cache_file.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "MPWKSUM1";
constexpr std::string_view kSummaryDir = "summaries";

class Writer {
 public:
  void u32(std::uint32_t value) { put(value, 4); }
  void u64(std::uint64_t value) { put(value, 8); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
  }
  void counts(const std::map<std::string, std::uint64_t>& counts) {
    u32(static_cast<std::uint32_t>(counts.size()));
    for (const auto& [name, count] : counts) {
      text(name);
      u64(count);
    }
  }
  std::string& bytes() { return bytes_; }

 private:
  void put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
  }
  std::string bytes_;
};

// Reads what Writer wrote; once anything is short or out of bounds every later read fails too.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return bytes_.empty(); }

  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string text() {
    const std::uint32_t size = u32();
    if (!ok_ || size > bytes_.size()) return fail<std::string>();
    std::string value(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return value;
  }
  std::map<std::string, std::uint64_t> counts() {
    std::map<std::string, std::uint64_t> counts;
    const std::uint32_t size = u32();
    for (std::uint32_t i = 0; ok_ && i < size; ++i) {
      std::string name = text();
      counts[std::move(name)] = u64();
    }
    return counts;
  }
  // A count of items of at least `item_bytes` each: never more than the bytes left could hold.
  std::uint64_t count_of(std::size_t item_bytes) {
    const std::uint64_t count = u64();
    if (!ok_ || count > bytes_.size() / item_bytes) return fail<std::uint64_t>();
    return count;
  }

 private:
  template <class T>
  T fail() {
    ok_ = false;
    bytes_ = {};
    return T{};
  }
  std::uint64_t take(int width) {
    if (!ok_ || bytes_.size() < static_cast<std::size_t>(width)) return fail<std::uint64_t>();
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    }
    bytes_.remove_prefix(static_cast<std::size_t>(width));
    return value;
  }

  std::string_view bytes_;
  bool ok_ = true;
};

// The parts of a file's version that survive a restart of the machine: the device number of
// some file systems does not, and the change time moves with every new hard link of a backup.
void write_version(Writer& out, const FileStamp& version) {
  out.u64(static_cast<std::uint64_t>(version.inode));
  out.u64(static_cast<std::uint64_t>(version.size));
  out.u64(static_cast<std::uint64_t>(version.modified_ns));
}

bool same_version(Reader& in, const FileStamp& version) {
  const bool inode = in.u64() == static_cast<std::uint64_t>(version.inode);
  const bool size = in.u64() == static_cast<std::uint64_t>(version.size);
  const bool modified = in.u64() == static_cast<std::uint64_t>(version.modified_ns);
  return in.ok() && inode && size && modified;
}

}  // namespace

fs::path stored_summary_path(const fs::path& week_file) {
  fs::path name = week_file.filename();
  name.replace_extension(".summary");
  return week_file.parent_path() / std::string(kSummaryDir) / name;
}

std::string encode_summary(const FileStamp& week_version, const WeekSummary& summary) {
  Writer out;
  out.bytes().reserve(64 + summary.size() * 24);
  out.bytes().append(kMagic);
  write_version(out, week_version);
  out.u64(summary.size());
  out.u64(summary.duration_ms);
  out.counts(summary.languages);
  out.counts(summary.models);
  for (const Timestamp time : summary.times) {
    out.u64(static_cast<std::uint64_t>(time.time_since_epoch().count()));
  }
  for (const std::size_t hash : summary.id_hashes) out.u64(hash);
  out.u64(summary.session_hashes.size());
  for (const std::size_t hash : summary.session_hashes) out.u64(hash);
  out.u64(summary.audio.size());
  for (const auto& [index, path] : summary.audio) {
    out.u64(index);
    out.text(path);
  }
  out.u64(key_hash(out.bytes()));
  return std::move(out.bytes());
}

std::optional<WeekSummary> decode_summary(std::string_view bytes, const FileStamp& week_version) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader checksum(bytes.substr(body.size()));
  if (checksum.u64() != key_hash(body)) return std::nullopt;
  Reader in(body.substr(kMagic.size()));
  if (!same_version(in, week_version)) return std::nullopt;
  WeekSummary summary;
  const std::uint64_t records = in.count_of(16);
  summary.duration_ms = in.u64();
  summary.languages = in.counts();
  summary.models = in.counts();
  summary.times.reserve(records);
  for (std::uint64_t i = 0; i < records; ++i) {
    summary.times.emplace_back(std::chrono::nanoseconds(static_cast<std::int64_t>(in.u64())));
  }
  summary.id_hashes.reserve(records);
  for (std::uint64_t i = 0; i < records; ++i) summary.id_hashes.push_back(in.u64());
  const std::uint64_t sessions = in.count_of(8);
  summary.session_hashes.reserve(sessions);
  for (std::uint64_t i = 0; i < sessions; ++i) summary.session_hashes.push_back(in.u64());
  const std::uint64_t audio = in.count_of(12);
  for (std::uint64_t i = 0; in.ok() && i < audio; ++i) {
    const std::uint64_t index = in.u64();
    std::string path = in.text();
    if (index >= records) return std::nullopt;
    summary.audio.emplace_back(index, std::move(path));
  }
  if (!in.ok() || !in.at_end()) return std::nullopt;
  return summary;
}

std::optional<WeekSummary> read_stored_summary(const fs::path& week_file,
                                               const FileStamp& week_version) {
  Result<std::string> bytes = os::read_file(stored_summary_path(week_file));
  if (!bytes) return std::nullopt;
  return decode_summary(*bytes, week_version);
}

void write_stored_summary(const fs::path& week_file, const FileStamp& week_version,
                          const WeekSummary& summary) {
  const fs::path path = stored_summary_path(week_file);
  Result<> written = core::ensure_directory(path.parent_path(), "history summaries dir");
  if (written) written = os::write_cache_file(path, encode_summary(week_version, summary));
  if (!written) {
    log::debug(kHistoryTarget,
               "Week summary not stored: " + path.string() + ": " + written.error());
  }
}

void remove_stored_summary(const fs::path& week_file) {
  std::error_code ignored;
  fs::remove(stored_summary_path(week_file), ignored);
}

}  // namespace murmurpad::history
