#include "history/stored_summary.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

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

// Little-endian on disk; the machines this runs on are, so the arrays are copied whole.
static_assert(std::endian::native == std::endian::little);

// A checksum that takes eight bytes a step (a summary is some 24 bytes a record): FNV-1a's
// multiplier over 64-bit words, with the tail bytes and the length folded in.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ bytes.size();
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * 0x100000001b3ULL;
    hash ^= hash >> 32;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3ULL;
  }
  return hash;
}

class Writer {
 public:
  void u32(std::uint32_t value) { put(value, 4); }
  void u64(std::uint64_t value) { put(value, 8); }
  // The values of a vector of eight-byte values (time stamps, hashes) as they are in memory.
  template <class T>
  void array(const std::vector<T>& values) {
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    if (!values.empty()) {
      bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * 8);
    }
  }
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
  void put(std::uint64_t value, std::size_t width) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    bytes_.append(bytes, width);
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
  // `count` eight-byte values into `values`.
  template <class T>
  void array(std::uint64_t count, std::vector<T>& values) {
    static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
    if (!ok_ || count > bytes_.size() / 8) {
      fail<int>();
      return;
    }
    values.resize(count);
    if (count != 0) std::memcpy(values.data(), bytes_.data(), count * 8);
    bytes_.remove_prefix(count * 8);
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
  std::uint64_t take(std::size_t width) {
    if (!ok_ || bytes_.size() < width) return fail<std::uint64_t>();
    std::uint64_t value = 0;
    std::memcpy(&value, bytes_.data(), width);
    bytes_.remove_prefix(width);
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
  out.array(summary.times);
  out.array(summary.id_hashes);
  out.u64(summary.session_hashes.size());
  out.array(summary.session_hashes);
  out.u64(summary.audio.size());
  for (const auto& [index, path] : summary.audio) {
    out.u64(index);
    out.text(path);
  }
  out.u64(checksum(out.bytes()));
  return std::move(out.bytes());
}

std::optional<WeekSummary> decode_summary(std::string_view bytes, const FileStamp& week_version) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader stored_sum(bytes.substr(body.size()));
  if (stored_sum.u64() != checksum(body)) return std::nullopt;
  Reader in(body.substr(kMagic.size()));
  if (!same_version(in, week_version)) return std::nullopt;
  WeekSummary summary;
  const std::uint64_t records = in.count_of(16);
  summary.duration_ms = in.u64();
  summary.languages = in.counts();
  summary.models = in.counts();
  in.array(records, summary.times);
  in.array(records, summary.id_hashes);
  in.array(in.u64(), summary.session_hashes);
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
