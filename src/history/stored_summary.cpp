#include "history/stored_summary.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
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

// Once the changes appended to the index outgrow it (and this), the index is written whole again:
// a fresh process reads no more than twice the index, and a save costs what it changes over time.
constexpr std::size_t kLeastChangeBytes = 256 << 10;

constexpr std::uint64_t kFirstHash = 0xcbf29ce484222325ULL;

// A checksum that takes eight bytes a step (a summary is some 24 bytes a record): FNV-1a's
// multiplier over 64-bit words, with the tail bytes and the length folded in. A change appended
// to the index starts from the hash before it, so changes are only read in their order.
std::uint64_t checksum(std::string_view bytes, std::uint64_t start = kFirstHash) {
  std::uint64_t hash = start ^ bytes.size();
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
  // Writes `value` over the eight bytes at `at`.
  void u64_at(std::size_t at, std::uint64_t value) { std::memcpy(bytes_.data() + at, &value, 8); }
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
  std::size_t left() const { return bytes_.size(); }

  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string text() { return std::string(bytes(u32())); }
  std::string_view bytes(std::uint64_t size) {
    if (!ok_ || size > bytes_.size()) return fail<std::string_view>();
    const std::string_view value = bytes_.substr(0, size);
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

const WeekSummary kEmptySummary;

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

// The hash that ends `bytes`: of the index, or of the last change appended to it.
std::uint64_t last_hash_of(std::string_view bytes) {
  std::uint64_t hash = 0;
  std::memcpy(&hash, bytes.data() + bytes.size() - 8, 8);
  return hash;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends `bytes` to the file when it is still the version `known`, under an exclusive flock(2)
// of the file so that appends of two processes do not interleave; answers the file's version
// after. A file replaced meanwhile is another file and is left alone; a write that does not go
// through whole is cut off again.
std::optional<FileStamp> append_if_unchanged(const fs::path& path, const FileStamp& known,
                                             std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<FileStamp> after;
  struct stat info {};
  if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      stamp_from(info) == known) {
    if (write_all(fd, bytes)) {
      if (::fstat(fd, &info) == 0) after = stamp_from(info);
    } else {
      (void)::ftruncate(fd, info.st_size);
    }
  }
  ::close(fd);
  return after;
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
    std::string name = week_file.filename().string();
    index.weeks.insert_or_assign(name, IndexedWeek{.version = kept, .summary = std::move(summary)});
    index.changed.insert(std::move(name));
    if (batches_ == 0) write(dir, index);
  }

  void remove(const fs::path& week_file) {
    std::lock_guard lock(mutex_);
    const fs::path dir = week_file.parent_path();
    Loaded& index = loaded(dir);
    std::string name = week_file.filename().string();
    if (index.weeks.erase(name) == 0) return;
    index.changed.insert(std::move(name));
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
    std::set<std::string> changed;  // the weeks whose change the file lacks
    bool whole = false;             // the file is to be written whole (it lacks what `weeks` hold)
    std::size_t index_bytes = 0;    // of the file: the index written whole at its start
    std::size_t change_bytes = 0;   // and the changes after it
    std::uint64_t last_hash = 0;    // that the next change continues
    bool checked = false;           // against the file, in the batches that run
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
    std::optional<StoredIndex> read;
    std::size_t file_bytes = 0;
    if (now) {
      if (Result<std::string> bytes = os::read_file(path, os::kHistoryFileLimit)) {
        file_bytes = bytes->size();
        read = read_summary_index(*bytes);
      }
    }
    index.changed.clear();
    if (read) {
      index.weeks = std::move(read->weeks);
      index.index_bytes = read->index_bytes;
      index.change_bytes = read->used_bytes - read->index_bytes;
      index.last_hash = read->last_hash;
      // Nothing is appended after a change cut short or damaged: the file is written whole.
      index.whole = read->used_bytes != file_bytes;
    } else {
      // Gone or damaged: what this process knows of the weeks is stored again.
      index.whole = !index.weeks.empty();
    }
    return index;
  }

  void write(const fs::path& dir, Loaded& index) {
    if (!index.whole && index.changed.empty()) return;
    const fs::path path = summary_index_path(dir);
    if (!index.whole && index.file && append_changes(path, index)) return;
    write_whole(path, index);
  }

  // Appends the changed weeks to the file; false when they are to be written whole instead.
  bool append_changes(const fs::path& path, Loaded& index) {
    std::string changes;
    std::uint64_t hash = index.last_hash;
    for (const std::string& name : index.changed) {
      const auto found = index.weeks.find(name);
      changes +=
          encode_summary_change(name, found == index.weeks.end() ? nullptr : &found->second, hash);
      hash = last_hash_of(changes);
    }
    if (index.change_bytes + changes.size() > std::max(index.index_bytes, kLeastChangeBytes)) {
      return false;
    }
    const std::optional<FileStamp> appended = append_if_unchanged(path, *index.file, changes);
    if (!appended) return false;
    index.file = appended;
    index.change_bytes += changes.size();
    index.last_hash = hash;
    index.changed.clear();
    return true;
  }

  void write_whole(const fs::path& path, Loaded& index) {
    const std::string bytes = encode_summary_index(index.weeks);
    index.changed.clear();
    index.whole = false;
    if (Result<> written = os::write_cache_file(path, bytes); !written) {
      log::debug(kHistoryTarget,
                 "Week summaries not stored: " + path.string() + ": " + written.error());
      // The file is read again before anything is appended to it.
      index.file.reset();
      return;
    }
    index.file = stamp_of(path);
    index.index_bytes = bytes.size();
    index.change_bytes = 0;
    index.last_hash = last_hash_of(bytes);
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
  for (const auto& [name, week] : index) {
    out.text(name);
    write_version(out, week.version);
    write_summary(out, week.summary ? *week.summary : kEmptySummary);
  }
  out.u64(checksum(out.bytes()));
  return std::move(out.bytes());
}

std::string encode_summary_change(std::string_view name, const IndexedWeek* week,
                                  std::uint64_t previous) {
  Writer out;
  out.u64(0);
  out.text(name);
  out.u64(week != nullptr ? 1 : 0);
  if (week != nullptr) {
    write_version(out, week->version);
    write_summary(out, week->summary ? *week->summary : kEmptySummary);
  }
  const std::string_view change = std::string_view(out.bytes()).substr(8);
  out.u64_at(0, change.size());
  out.u64(checksum(change, previous));
  return std::move(out.bytes());
}

std::optional<StoredIndex> read_summary_index(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  Reader in(bytes.substr(kMagic.size()));
  StoredIndex stored;
  SummaryIndex& index = stored.weeks;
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
  const std::string_view whole = bytes.substr(0, bytes.size() - in.left());
  if (!in.ok() || in.u64() != checksum(whole) || !in.ok()) return std::nullopt;
  stored.index_bytes = whole.size() + 8;
  stored.used_bytes = stored.index_bytes;
  stored.last_hash = last_hash_of(bytes.substr(0, stored.used_bytes));
  // The changes after it, each whole and following the one before, up to the first that is not.
  while (!in.at_end()) {
    const std::string_view change = in.bytes(in.u64());
    if (!in.ok() || in.u64() != checksum(change, stored.last_hash) || !in.ok()) break;
    Reader fields(change);
    std::string name = fields.text();
    const std::uint64_t kept = fields.u64();
    std::optional<IndexedWeek> week;
    if (kept == 1) {
      const FileStamp version = read_version(fields);
      std::optional<WeekSummary> summary = read_summary(fields);
      if (summary) {
        week = IndexedWeek{.version = version,
                           .summary = std::make_shared<const WeekSummary>(std::move(*summary))};
      }
    }
    if (!fields.ok() || !fields.at_end() || kept > 1 || (kept == 1 && !week)) break;
    if (week) {
      index.insert_or_assign(std::move(name), std::move(*week));
    } else {
      index.erase(name);
    }
    stored.used_bytes = bytes.size() - in.left();
    stored.last_hash = last_hash_of(bytes.substr(0, stored.used_bytes));
  }
  return stored;
}

std::optional<SummaryIndex> decode_summary_index(std::string_view bytes) {
  std::optional<StoredIndex> stored = read_summary_index(bytes);
  if (!stored || stored->used_bytes != bytes.size()) return std::nullopt;
  return std::move(stored->weeks);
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
