#include "history/stored_summary.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "history/week_files.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/cache_file.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "MPWKIDX1";
constexpr std::string_view kIndexFile = "summaries.index";
// Where the builds before the index kept one summary file a week ("summaries/2025-W01.summary").
constexpr std::string_view kOldSummaryDir = "summaries";
constexpr std::string_view kOldSummaryExtension = ".summary";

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
  // Names in their order, each once, as Writer writes them: anything else would not be written
  // back the same.
  std::map<std::string, std::uint64_t> counts() {
    std::map<std::string, std::uint64_t> counts;
    const std::uint32_t size = u32();
    for (std::uint32_t i = 0; ok_ && i < size; ++i) {
      std::string name = text();
      if (!counts.empty() && !(counts.rbegin()->first < name)) return fail<decltype(counts)>();
      counts.emplace_hint(counts.end(), std::move(name), u64());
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

FileStamp read_version(Reader& in) {
  FileStamp version;
  version.inode = static_cast<ino_t>(in.u64());
  version.size = static_cast<off_t>(in.u64());
  version.modified_ns = static_cast<long long>(in.u64());
  return version;
}

bool same_version(const FileStamp& a, const FileStamp& b) {
  return a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns;
}

void write_summary(Writer& out, const WeekSummary& summary) {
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
}

std::optional<WeekSummary> read_summary(Reader& in) {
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
  if (!in.ok()) return std::nullopt;
  return summary;
}

// The fewest bytes a week takes in the index: an empty name, the version and an empty summary.
constexpr std::size_t kLeastWeekBytes = 4 + 3 * 8 + 8 + 8 + 4 + 4 + 8 + 8;

// The summary files of the builds before the index: the index replaces them, so they go once it
// is first used. Only files of their own name are removed, and the folder only once it is empty.
void remove_old_summaries(const fs::path& history_dir) {
  const fs::path old = history_dir / std::string(kOldSummaryDir);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(old, error))) return;
  std::size_t removed = 0;
  for (fs::directory_iterator entry(old, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    if (entry->path().extension() == kOldSummaryExtension &&
        entry->symlink_status(ignored).type() == fs::file_type::regular &&
        fs::remove(entry->path(), ignored)) {
      ++removed;
    }
  }
  fs::remove(old, error);
  log::debug(kHistoryTarget, "Week summary files replaced by the summary index",
             {{"removed", std::to_string(removed)}});
}

// The index of each folder of week files as this process last read or wrote it.
class StoredIndexes {
 public:
  SharedSummary find(const fs::path& week_file, const FileStamp& version) {
    std::lock_guard lock(mutex_);
    const SummaryIndex& weeks = loaded(week_file.parent_path()).weeks;
    const auto found = weeks.find(week_file.filename().string());
    if (found == weeks.end() || !same_version(found->second.version, version)) return nullptr;
    return found->second.summary;
  }

  void put(const fs::path& week_file, const FileStamp& version, SharedSummary summary) {
    std::lock_guard lock(mutex_);
    const fs::path dir = week_file.parent_path();
    Loaded& index = loaded(dir);
    FileStamp kept;
    kept.inode = version.inode;
    kept.size = version.size;
    kept.modified_ns = version.modified_ns;
    index.weeks.insert_or_assign(week_file.filename().string(),
                                 IndexedWeek{.version = kept, .summary = std::move(summary)});
    index.dirty = true;
    if (batches_ == 0) write(dir, index);
  }

  void remove(const fs::path& week_file) {
    std::lock_guard lock(mutex_);
    const fs::path dir = week_file.parent_path();
    Loaded& index = loaded(dir);
    if (index.weeks.erase(week_file.filename().string()) == 0) return;
    index.dirty = true;
    if (batches_ == 0) write(dir, index);
  }

  void begin_batch() {
    std::lock_guard lock(mutex_);
    ++batches_;
  }

  void end_batch() {
    std::lock_guard lock(mutex_);
    if (--batches_ != 0) return;
    for (auto& [dir, index] : by_dir_) {
      write(dir, index);
      index.checked = false;
    }
  }

 private:
  struct Loaded {
    std::optional<FileStamp> file;  // the index file as last read or written
    SummaryIndex weeks;
    bool dirty = false;    // holds what the file lacks
    bool checked = false;  // against the file, in the batches that run
  };

  // The index of the folder, read again when its file is not the one last read or written.
  Loaded& loaded(const fs::path& dir) {
    auto [found, first] = by_dir_.try_emplace(dir);
    Loaded& index = found->second;
    if (first) remove_old_summaries(dir);
    if (batches_ != 0 && index.checked) return index;
    index.checked = batches_ != 0;
    const fs::path path = summary_index_path(dir);
    const std::optional<FileStamp> now = stamp_of(path);
    if (now && index.file && *now == *index.file) return index;
    index.file = now;
    std::optional<SummaryIndex> read;
    if (now) {
      if (Result<std::string> bytes = os::read_file(path, os::kHistoryFileLimit))
        read = decode_summary_index(*bytes);
    }
    if (read) {
      index.weeks = std::move(*read);
      index.dirty = false;
    } else {
      // Gone or damaged: what this process knows of the weeks is stored again.
      index.dirty = !index.weeks.empty();
    }
    return index;
  }

  void write(const fs::path& dir, Loaded& index) {
    if (!index.dirty) return;
    index.dirty = false;
    const fs::path path = summary_index_path(dir);
    if (Result<> written = os::write_cache_file(path, encode_summary_index(index.weeks));
        !written) {
      log::debug(kHistoryTarget,
                 "Week summaries not stored: " + path.string() + ": " + written.error());
      return;
    }
    index.file = stamp_of(path);
  }

  std::mutex mutex_;
  std::map<fs::path, Loaded> by_dir_;
  int batches_ = 0;
};

StoredIndexes& stored_indexes() {
  static StoredIndexes indexes;
  return indexes;
}

}  // namespace

bool IndexedWeek::operator==(const IndexedWeek& other) const {
  const bool same_summary =
      summary && other.summary ? *summary == *other.summary : summary == other.summary;
  return same_version(version, other.version) && same_summary;
}

fs::path summary_index_path(const fs::path& history_dir) {
  return history_dir / std::string(kIndexFile);
}

std::string encode_summary_index(const SummaryIndex& index) {
  std::size_t records = 0;
  for (const auto& [name, week] : index) records += week.summary ? week.summary->size() : 0;
  Writer out;
  out.bytes().reserve(64 + index.size() * 96 + records * 24);
  out.bytes().append(kMagic);
  out.u64(index.size());
  static const WeekSummary kEmpty;
  for (const auto& [name, week] : index) {
    out.text(name);
    write_version(out, week.version);
    write_summary(out, week.summary ? *week.summary : kEmpty);
  }
  out.u64(checksum(out.bytes()));
  return std::move(out.bytes());
}

std::optional<SummaryIndex> decode_summary_index(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader stored_sum(bytes.substr(body.size()));
  if (stored_sum.u64() != checksum(body)) return std::nullopt;
  Reader in(body.substr(kMagic.size()));
  SummaryIndex index;
  const std::uint64_t weeks = in.count_of(kLeastWeekBytes);
  for (std::uint64_t i = 0; in.ok() && i < weeks; ++i) {
    std::string name = in.text();
    const FileStamp version = read_version(in);
    std::optional<WeekSummary> summary = read_summary(in);
    // Names in their order, each once, as the index is written.
    if (!summary || (!index.empty() && !(index.rbegin()->first < name))) return std::nullopt;
    index.emplace_hint(
        index.end(), std::move(name),
        IndexedWeek{.version = version,
                    .summary = std::make_shared<const WeekSummary>(std::move(*summary))});
  }
  if (!in.ok() || !in.at_end()) return std::nullopt;
  return index;
}

SharedSummary read_stored_summary(const fs::path& week_file, const FileStamp& week_version) {
  return stored_indexes().find(week_file, week_version);
}

void write_stored_summary(const fs::path& week_file, const FileStamp& week_version,
                          SharedSummary summary) {
  stored_indexes().put(week_file, week_version, std::move(summary));
}

void remove_stored_summary(const fs::path& week_file) {
  stored_indexes().remove(week_file);
}

StoredSummaryBatch::StoredSummaryBatch() {
  stored_indexes().begin_batch();
}

StoredSummaryBatch::~StoredSummaryBatch() {
  stored_indexes().end_batch();
}

}  // namespace murmurpad::history
