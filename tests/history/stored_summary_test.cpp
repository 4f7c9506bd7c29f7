#include "history/stored_summary.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "os/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

// A week of every kind of record a summary tells apart: languages and models, with and without a
// session id or an audio file.
std::vector<HistoryRecord> mixed_week() {
  std::vector<HistoryRecord> records;
  for (int i = 0; i < 6; ++i) {
    HistoryRecord record = record_at(
        "r" + std::to_string(i), "2025-01-06T08:00:00Z",
        i % 2 == 0 ? std::optional<std::string>("/a/" + std::to_string(i)) : std::nullopt);
    record.timestamp += std::chrono::minutes(37 * i);
    record.duration_ms = 1000 + i;
    record.language = i % 3 == 0 ? "en" : "de";
    record.model = i < 2 ? "whisper-large-v3" : "paraformer";
    if (i != 4) record.session_id = "s" + std::to_string(i);
    records.push_back(std::move(record));
  }
  return records;
}

const FileStamp kVersion{.device = 1, .inode = 42, .size = 1000, .modified_ns = 7, .changed_ns = 9};

SharedSummary shared(WeekSummary summary) {
  return std::make_shared<const WeekSummary>(std::move(summary));
}

TEST(StoredSummary, TheIndexReadsBackWholeOrNotAtAll) {
  SummaryIndex index;
  index["2025-W02.json"] = {kVersion, shared(summarize_week(mixed_week()))};
  FileStamp other = kVersion;
  other.inode = 43;
  index["2025-W03.json"] = {other, shared({})};
  const std::string bytes = encode_summary_index(index);
  const std::optional<SummaryIndex> read = decode_summary_index(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, index);
  EXPECT_EQ(encode_summary_index(*read), bytes);
  // Neither the device nor the change time is kept: neither survives every restart and backup.
  EXPECT_EQ(read->at("2025-W02.json").version.device, 0u);
  EXPECT_EQ(read->at("2025-W02.json").version.changed_ns, 0);
  // An index cut short anywhere, or with any byte changed, is not used at all.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_summary_index(bytes.substr(0, length))) << length;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(decode_summary_index(damaged)) << at;
  }
  EXPECT_FALSE(decode_summary_index(bytes + "x"));
  EXPECT_EQ(decode_summary_index(encode_summary_index({})), SummaryIndex{});
}

// The hash that ends an index or a change, which the next change continues.
std::uint64_t last_hash(std::string_view bytes) {
  std::uint64_t hash = 0;
  std::memcpy(&hash, bytes.data() + bytes.size() - 8, 8);
  return hash;
}

TEST(StoredSummary, ChangesAfterTheIndexAreReadInTheirOrderUpToTheFirstBrokenOne) {
  SummaryIndex start;
  start["2025-W02.json"] = {kVersion, shared(summarize_week(mixed_week()))};
  start["2025-W03.json"] = {kVersion, shared({})};
  FileStamp later = kVersion;
  later.size = 2000;
  const IndexedWeek changed{later,
                            shared(summarize_week({record_at("x", "2025-01-08T08:00:00Z")}))};

  // Each change with the weeks once it is read: W02 changed, W03 removed, W01 added.
  std::string bytes = encode_summary_index(start);
  std::vector<std::size_t> ends{bytes.size()};
  std::vector<SummaryIndex> states{start};
  const auto append = [&](std::string_view name, const IndexedWeek* week) {
    bytes += encode_summary_change(name, week, last_hash(bytes));
    ends.push_back(bytes.size());
    SummaryIndex next = states.back();
    if (week) {
      next.insert_or_assign(std::string(name), *week);
    } else {
      next.erase(std::string(name));
    }
    states.push_back(std::move(next));
  };
  append("2025-W02.json", &changed);
  append("2025-W03.json", nullptr);
  append("2025-W01.json", &changed);
  ASSERT_EQ(decode_summary_index(bytes), states.back());

  // Cut anywhere, or with a byte changed: the changes before the broken one hold, and only a
  // whole file decodes.
  for (std::size_t length = ends.front(); length < bytes.size(); ++length) {
    const std::size_t whole =
        static_cast<std::size_t>(std::ranges::upper_bound(ends, length) - ends.begin() - 1);
    const std::optional<StoredIndex> read = read_summary_index(bytes.substr(0, length));
    ASSERT_TRUE(read) << length;
    EXPECT_EQ(read->weeks, states[whole]) << length;
    EXPECT_EQ(read->used_bytes, ends[whole]) << length;
    EXPECT_EQ(read->index_bytes, ends.front());
    EXPECT_EQ(decode_summary_index(bytes.substr(0, length)).has_value(), length == ends[whole]);
  }
  for (std::size_t at = ends.front(); at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    const std::size_t broken =
        static_cast<std::size_t>(std::ranges::upper_bound(ends, at) - ends.begin() - 1);
    const std::optional<StoredIndex> read = read_summary_index(damaged);
    ASSERT_TRUE(read) << at;
    EXPECT_EQ(read->weeks, states[broken]) << at;
    EXPECT_FALSE(decode_summary_index(damaged)) << at;
  }
  // A change that does not follow the hash before it (written after another index) is not used.
  const std::string foreign = encode_summary_index(start) +
                              encode_summary_change("2025-W01.json", &changed, last_hash(bytes));
  EXPECT_EQ(read_summary_index(foreign)->weeks, start);
}

// What a fresh process knows of the store: nothing but the files.
void forget_parsed_weeks(const HistoryFixture& f) {
  const Result<std::vector<std::string>> names = list_week_files(*f.dirs);
  for (const std::string& name : *names) {
    parsed_weeks().forget(*week_file_path(*f.dirs, name));
  }
}

// The index as stored on disk.
SummaryIndex stored_index(const HistoryFixture& f) {
  const std::optional<std::string> bytes = read_file(summary_index_path(f.base() / "history"));
  if (!bytes) return {};
  return decode_summary_index(*bytes).value_or(SummaryIndex{});
}

// The index file put back by another writer, byte for byte: the process reads it as a fresh one
// would, instead of going by what it wrote itself.
void rewrite_index(const HistoryFixture& f) {
  const fs::path path = summary_index_path(f.base() / "history");
  ASSERT_TRUE(os::write_file_atomic(path, *read_file(path), 0600));
}

// The week file's text changed in place with its size and modification time put back: only a
// summary that is used without reading the file still answers for the old text.
void change_keeping_the_version(const fs::path& file, const std::string& from,
                                const std::string& to) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string text = *read_file(file);
  ASSERT_EQ(from.size(), to.size());
  text.replace(text.find(from), from.size(), to);
  {
    std::ofstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out << text;
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(StoredSummary, AWeekSavedIsSummarisedWithoutReadingItAgain) {
  HistoryFixture f;
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", mixed_week()));
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W03.json", {record_at("n", "2025-01-13T08:00:00Z")}));
  const fs::path stored = f.base() / "history" / "summaries.index";
  EXPECT_EQ(summary_index_path(f.base() / "history"), stored);
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(fs::status(stored).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const SummaryIndex index = stored_index(f);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(*index.at("2025-W02.json").summary, summarize_week(mixed_week()));
  EXPECT_EQ(index.at("2025-W02.json").version.inode, stamp_of(f.week("2025-W02.json"))->inode);

  change_keeping_the_version(f.week("2025-W02.json"), R"("language": "de")", R"("language": "fr")");
  rewrite_index(f);
  forget_parsed_weeks(f);
  Result<SharedSummary> summary = read_week_summary(*f.dirs, "2025-W02.json");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(**summary, summarize_week(mixed_week()));
  // The records themselves are read from the file.
  EXPECT_EQ((*read_week_file(*f.dirs, "2025-W02.json"))[1].language, "fr");
}

// The mixed week and a week of one record after it, saved by the store.
void store_two_weeks(const HistoryFixture& f) {
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", mixed_week()));
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W03.json", {record_at("n", "2025-01-13T08:00:00Z")}));
}

// Whatever happened to the week file or its summary behind the store's back, a fresh process
// answers what reading every week file answers, and stores the summary of the file as it is.
TEST(StoredSummary, AStaleOrMissingSummaryIsMadeAgainFromTheWeek) {
  std::vector<HistoryRecord> changed = mixed_week();
  changed.pop_back();
  changed[0].language = "zh";
  RecordArrayText array;
  for (const HistoryRecord& record : changed) array.add(record);
  const std::string changed_text = std::move(array).finish();

  // Each case changes the week file or its stored summary after the store wrote both.
  const struct {
    const char* what;
    std::function<void(const HistoryFixture& f, const fs::path& week, const fs::path& stored)>
        change;
  } cases[] = {
      {"week edited in place",
       [&](const HistoryFixture&, const fs::path& week, const fs::path&) {
         // File times advance with the kernel's clock tick; a hand edit comes later than that.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         std::ofstream out(week, std::ios::trunc | std::ios::binary);
         out << changed_text;
       }},
      {"week replaced by a build that keeps no summaries",
       [&](const HistoryFixture&, const fs::path& week, const fs::path&) {
         ASSERT_TRUE(os::write_file_atomic(week, changed_text));
       }},
      {"index removed",
       [&](const HistoryFixture& f, const fs::path&, const fs::path& stored) {
         ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", changed));
         fs::remove(stored);
       }},
      {"index damaged",
       [&](const HistoryFixture& f, const fs::path&, const fs::path& stored) {
         ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", changed));
         std::string bytes = *read_file(stored);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         write_file(stored, bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture f;
    store_two_weeks(f);
    const fs::path week = f.week("2025-W02.json");
    const fs::path stored = summary_index_path(week.parent_path());
    c.change(f, week, stored);
    forget_parsed_weeks(f);

    Result<std::vector<SharedSummary>> summaries = load_history_summaries(f.manager);
    ASSERT_TRUE(summaries) << summaries.error();
    ASSERT_EQ(summaries->size(), 2u);
    EXPECT_EQ(*summaries->back(), summarize_week(changed));
    Result<std::vector<HistoryRecord>> page = load_history_page(f.manager, 1, 3);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"r4", "r3", "r2"}));
    // The index stored now holds the summary of the file as it is, and the other week's.
    const std::optional<FileStamp> version = stamp_of(week);
    ASSERT_TRUE(version);
    const SummaryIndex index = stored_index(f);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at("2025-W02.json"), (IndexedWeek{*version, shared(summarize_week(changed))}));
  }
}

// The index written whole at first, then each save of a week appended to it.
TEST(StoredSummary, ASaveAppendsTheChangeOfItsWeekToTheIndex) {
  std::vector<HistoryRecord> changed = mixed_week();
  changed.pop_back();
  // Each case breaks the last change as a crash or a disk might, or leaves it whole.
  const struct {
    const char* what;
    std::function<void(std::string& bytes, std::size_t change_start)> damage;
  } cases[] = {
      {"whole", [](std::string&, std::size_t) {}},
      {"cut short", [](std::string& bytes,
                       std::size_t start) { bytes.resize(start + (bytes.size() - start) / 2); }},
      {"a byte changed",
       [](std::string& bytes, std::size_t start) {
         bytes[start + 9] = static_cast<char>(bytes[start + 9] ^ 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture f;
    store_two_weeks(f);
    const fs::path stored = summary_index_path(f.base() / "history");
    const std::string before = *read_file(stored);
    const ino_t inode = stamp_of(stored)->inode;

    ASSERT_TRUE(write_week_file(*f.dirs, "2025-W03.json", {}));
    ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", changed));
    std::string bytes = *read_file(stored);
    EXPECT_EQ(stamp_of(stored)->inode, inode);
    ASSERT_GT(bytes.size(), before.size());
    EXPECT_EQ(bytes.substr(0, before.size()), before);
    const SummaryIndex index = stored_index(f);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.at("2025-W02.json"),
              (IndexedWeek{*stamp_of(f.week("2025-W02.json")), shared(summarize_week(changed))}));

    // The index as a fresh process finds it: the weeks it lacks are read from their files, and
    // the index is written whole again, with nothing after a broken change.
    const std::size_t last_change =
        before.size() + encode_summary_change("2025-W03.json", nullptr, 0).size();
    c.damage(bytes, last_change);
    write_file(stored, bytes);
    forget_parsed_weeks(f);
    ASSERT_TRUE(
        write_week_file(*f.dirs, "2025-W04.json", {record_at("m", "2025-01-20T08:00:00Z")}));
    Result<std::vector<SharedSummary>> summaries = load_history_summaries(f.manager);
    ASSERT_TRUE(summaries) << summaries.error();
    ASSERT_EQ(summaries->size(), 2u);
    EXPECT_EQ(*summaries->back(), summarize_week(changed));
    const std::optional<SummaryIndex> now = decode_summary_index(*read_file(stored));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->size(), 2u);
    EXPECT_FALSE(now->contains("2025-W03.json"));
    EXPECT_EQ(now->at("2025-W02.json").version.inode, stamp_of(f.week("2025-W02.json"))->inode);
  }
}

// However many saves follow, a fresh process reads no more than about twice the index.
TEST(StoredSummary, AnIndexOutgrownByItsChangesIsWrittenWholeAgain) {
  HistoryFixture f;
  std::vector<HistoryRecord> week;
  for (int i = 0; i < 1000; ++i) {
    week.push_back(record_at("r" + std::to_string(i), "2025-01-06T08:00:00Z"));
    week.back().timestamp += std::chrono::seconds(i);
  }
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", week));
  const fs::path stored = summary_index_path(f.base() / "history");
  const std::size_t whole = fs::file_size(stored);
  std::size_t largest = 0;
  bool rewritten = false;
  const ino_t first = stamp_of(stored)->inode;
  for (int save = 0; save < 40; ++save) {
    week[0].text = "edit " + std::to_string(save);
    ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", week));
    largest = std::max<std::size_t>(largest, fs::file_size(stored));
    rewritten |= stamp_of(stored)->inode != first;
  }
  EXPECT_TRUE(rewritten);
  EXPECT_LE(largest, whole + std::max<std::size_t>(whole, 256 << 10) + whole);
  const std::optional<SummaryIndex> index = decode_summary_index(*read_file(stored));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->at("2025-W02.json").version.inode, stamp_of(f.week("2025-W02.json"))->inode);
}

TEST(StoredSummary, AWeekDeletedTakesItsSummaryWithIt) {
  HistoryFixture f;
  ASSERT_TRUE(save_history_records(
      *f.dirs, {record_at("a", "2025-01-06T08:00:00Z"), record_at("b", "2025-01-13T08:00:00Z")}));
  EXPECT_EQ(stored_index(f).size(), 2u);
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {}));
  EXPECT_FALSE(stored_index(f).contains("2025-W02.json"));
  EXPECT_TRUE(stored_index(f).contains("2025-W03.json"));
  ASSERT_TRUE(save_history_records(*f.dirs, {}));
  EXPECT_TRUE(stored_index(f).empty());
}

// A history kept by a build that stored one summary file a week: those files go once the index
// is in use, and a file of another kind in their folder stays, with the folder.
TEST(StoredSummary, TheWeeklySummaryFilesOfEarlierBuildsGo) {
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "with a file of another kind" : "summaries only");
    HistoryFixture f;
    const fs::path old = f.base() / "history" / "summaries";
    write_file(f.week("2025-W02.json"), "[]");
    write_file(old / "2025-W02.summary", "MPWKSUM1 of an earlier build");
    write_file(old / "2024-W52.summary", "MPWKSUM1 of a week since deleted");
    if (foreign) write_file(old / "notes.txt", "kept");

    ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", mixed_week()));
    EXPECT_FALSE(fs::exists(old / "2025-W02.summary"));
    EXPECT_FALSE(fs::exists(old / "2024-W52.summary"));
    EXPECT_EQ(fs::exists(old), foreign);
    if (foreign) {
      EXPECT_EQ(read_file(old / "notes.txt"), "kept");
    }
    EXPECT_TRUE(stored_index(f).contains("2025-W02.json"));
  }
}

}  // namespace
}  // namespace murmurpad::history
