#include "history/week_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include "history_fixture.hpp"
#include "os/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::copies_kept_aside;
using murmurpad::testing::plant_unreadable;
using murmurpad::testing::read_file;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

TEST(WeekFiles, NamesFollowTheIsoWeekOfTheUtcDate) {
  // The zone of the process never moves a record into another week.
  ScopedEnv zone("TZ", "Asia/Tokyo");
  ::tzset();
  const struct {
    const char* time;
    const char* name;
  } cases[] = {
      {"2024-12-30T12:00:00Z", "2025-W01.json"},      {"2021-01-01T12:00:00Z", "2020-W53.json"},
      {"2025-01-05T23:30:00Z", "2025-W01.json"},      {"2025-03-05T10:00:00Z", "2025-W10.json"},
      {"2026-12-31T23:59:59Z", "2026-W53.json"},      {"2027-01-01T00:00:00Z", "2026-W53.json"},
      {"2025-01-06T00:00:00+09:00", "2025-W01.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(week_file_name(*parse_timestamp(c.time)), c.name) << c.time;
  }
}

TEST(WeekFiles, OnlyWeekFileNamesAreRecognised) {
  EXPECT_EQ(parse_week_file_name("2025-W3.json"), (IsoWeek{2025, 3}));
  EXPECT_EQ(parse_week_file_name("+2025-W+03.json"), (IsoWeek{2025, 3}));
  for (const char* name : {"2025-W54.json", "1969-W01.json", "2101-W01.json", "2025-W01-W02.json",
                           "history.json", "2025-W01.json.lock", "2025-W00.json", "2025-W.json",
                           "-W01.json", "2025-W1x.json", "2025-W-1.json"}) {
    EXPECT_FALSE(parse_week_file_name(name)) << name;
  }
}

TEST(WeekFiles, SaveRewritesTheWeeksItHoldsAndDeletesTheOthers) {
  HistoryFixture f;
  for (const char* name : {"2020-W52.json", "2021-W01.json", "2020-W53.json"}) {
    write_file(f.week(name), "[]");
  }
  write_file(f.week("2025-W54.json"), "not ours");
  write_file(f.week("2025-W01.json.lock"), "");
  Result<std::vector<std::string>> listed = list_week_files(*f.dirs);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"2021-W01.json", "2020-W53.json", "2020-W52.json"}));

  const std::vector<HistoryRecord> records{record_at("a", "2021-01-05T10:00:00Z"),
                                           record_at("b", "2020-12-30T10:00:00Z"),
                                           record_at("c", "2021-01-04T09:00:00Z")};
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  EXPECT_FALSE(fs::exists(f.week("2020-W52.json")));
  EXPECT_TRUE(fs::exists(f.week("2025-W54.json")));
  EXPECT_TRUE(fs::exists(f.week("2025-W01.json.lock")));
  Result<std::vector<HistoryRecord>> week1 = read_week_file(*f.dirs, "2021-W01.json");
  ASSERT_TRUE(week1) << week1.error();
  EXPECT_EQ(ids_of(*week1), (std::vector<std::string>{"a", "c"}));

  // Written pretty, private, and without a final line break.
  const std::string text = *read_file(f.week("2021-W01.json"));
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"a\",\n")) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;
  struct stat info {};
  ASSERT_EQ(::stat(f.week("2021-W01.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(save_history_records(*f.dirs, {}));
  listed = list_week_files(*f.dirs);
  EXPECT_TRUE(listed->empty());
}

// A record the listing would never find again is refused instead of being written.
TEST(WeekFiles, RecordsOutsideTheKeptYearsAreRefusedAndNothingIsWritten) {
  HistoryFixture f;
  for (const char* time : {"1969-12-28T12:00:00Z", "2101-01-03T00:00:00Z"}) {
    HistoryRecord record = record_at("a", "2000-01-01T00:00:00Z");
    record.timestamp = *parse_timestamp(time);
    const std::string name = week_file_name(record.timestamp);
    Result<> written = write_week_file(*f.dirs, name, {record});
    ASSERT_FALSE(written) << time;
    EXPECT_NE(written.error().find("lies outside the years 1970 to 2100"), std::string::npos)
        << written.error();
    EXPECT_FALSE(fs::exists(f.week(name))) << name;
    EXPECT_FALSE(save_history_records(*f.dirs, {record})) << time;
  }
  const HistoryRecord first = record_at("first", "1969-12-29T00:00:00Z");
  const HistoryRecord last = record_at("last", "2101-01-02T23:59:59Z");
  ASSERT_TRUE(save_history_records(*f.dirs, {first, last}));
  Result<std::vector<std::string>> listed = list_week_files(*f.dirs);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"2100-W52.json", "1970-W01.json"}));
}

// An older week that is no week is kept aside, bytes and all, and hides none of the others.
// An older week that is no week is kept aside, bytes and all, and hides none of the others.
TEST(WeekFiles, AWeekThatIsNoWeekIsMovedAsideAndTheOthersLoad) {
  const struct {
    const char* what;
    std::string bytes;  // empty: a folder
  } cases[] = {
      {"a record that does not read", R"([{"id":"x","duration_ms":-1}])"},
      {"not JSON", "[{"},
      {"not UTF-8", "[\xff\xfe]"},
      {"a folder", ""},
  };
  for (const auto& c : cases) {
    HistoryFixture f;
    ASSERT_TRUE(save_history_records(*f.dirs, {record_at("a", "2025-01-06T08:00:00Z")}));
    plant_unreadable(f.week("2025-W03.json"), c.bytes);
    write_file(f.week("2025-W04.json"), " \n\t");
    Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
    ASSERT_TRUE(all) << c.what << ": " << all.error();
    EXPECT_EQ(ids_of(*all), (std::vector<std::string>{"a"})) << c.what;
    EXPECT_FALSE(fs::exists(f.week("2025-W03.json"))) << c.what;
    EXPECT_EQ(copies_kept_aside(f.week("2025-W03.json"), c.bytes), 1) << c.what;
    EXPECT_TRUE(fs::exists(f.week("2025-W04.json"))) << c.what;
  }
}

TEST(WeekFiles, WithoutAHistoryDirectoryNothingIsCreatedByReading) {
  HistoryFixture f;
  Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
  ASSERT_TRUE(all) << all.error();
  EXPECT_TRUE(all->empty());
  EXPECT_FALSE(fs::exists(f.base() / "history"));
}

TEST(WeekFiles, RecentReadsStopAtTwiceTheLimitAndSortNewestFirst) {
  HistoryFixture f;
  // The newest file stores its newest record first; an older file is broken, and is read only
  // when the newest does not hold twice the limit.
  write_file(f.week("2025-W01.json"), "[oops");
  ASSERT_TRUE(write_week_file(
      *f.dirs, "2025-W02.json",
      {record_at("mid", "2025-01-07T10:00:00Z"), record_at("old", "2025-01-06T10:00:00Z"),
       record_at("new", "2025-01-08T10:00:00Z")}));
  Result<std::vector<HistoryRecord>> one = load_recent_history_records(f.manager, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(ids_of(*one), std::vector<std::string>{"new"});
  Result<std::vector<HistoryRecord>> none = load_recent_history_records(f.manager, 0);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // Reaching the broken week, the read keeps it aside and goes on with the rest.
  Result<std::vector<HistoryRecord>> two = load_recent_history_records(f.manager, 2);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(ids_of(*two), (std::vector<std::string>{"new", "mid"}));
  EXPECT_EQ(copies_kept_aside(f.week("2025-W01.json"), "[oops"), 1);
}

TEST(WeekFiles, ReadingRepairsTheTextsWithoutRewritingTheFile) {
  HistoryFixture f;
  const std::string stored = R"([{"id":"a","text":"shown","is_ai_polished":true}])";
  write_file(f.week("2025-W02.json"), stored);
  Result<std::vector<HistoryRecord>> read = read_week_file(*f.dirs, "2025-W02.json");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->front().original_text, "shown");
  EXPECT_EQ(read->front().ai_polished_text, "shown");
  EXPECT_EQ(*read_file(f.week("2025-W02.json")), stored);
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Every write replaces the file by a new one, so an unchanged inode means the week was not written.
// Whatever the store knew of the week, the record added leaves the file as a save of all its
// records would, and the week's summary with it.
TEST(WeekFiles, ARecordAddedLeavesTheTextASaveOfAllRecordsWould) {
  std::vector<HistoryRecord> week = {record_at("a", "2025-01-06T08:00:00Z"),
                                     record_at("b", "2025-01-07T08:00:00Z")};
  HistoryRecord added = record_at("c", "2025-01-08T08:00:00Z");
  added.text = "quote \" and line\nend";
  std::vector<HistoryRecord> all = week;
  all.push_back(added);
  HistoryFixture saved;
  ASSERT_TRUE(write_week_file(*saved.dirs, "2025-W02.json", all));
  const std::string expected = *read_file(saved.week("2025-W02.json"));

  const struct {
    const char* what;
    std::function<void(const HistoryFixture&)> make;
  } cases[] = {
      {"saved by this process",
       [&](const HistoryFixture& f) {
         ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", week));
       }},
      {"written by another",
       [&](const HistoryFixture& f) {
         ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", week));
         const std::string text = *read_file(f.week("2025-W02.json"));
         ASSERT_TRUE(os::write_file_atomic(f.week("2025-W02.json"), text, 0600));
       }},
      {"missing", [](const HistoryFixture&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture f;
    c.make(f);
    ASSERT_TRUE(append_to_week_file(*f.dirs, "2025-W02.json", added));
    if (std::string_view(c.what) == "missing") {
      EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), std::vector<std::string>{"c"});
      continue;
    }
    EXPECT_EQ(read_file(f.week("2025-W02.json")), expected);
    EXPECT_EQ(fs::status(f.week("2025-W02.json")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(*read_week_file(*f.dirs, "2025-W02.json"), all);
    EXPECT_EQ(**read_week_summary(*f.dirs, "2025-W02.json"), summarize_week(all));
    // A fresh process reads the same.
    parsed_weeks().forget(f.week("2025-W02.json"));
    EXPECT_EQ(*read_week_file(*f.dirs, "2025-W02.json"), all);
  }
}

// An addition writes the new record where the closing bracket was: the file stays the same file,
// its earlier bytes as they were.
TEST(WeekFiles, ARecordIsAddedInPlaceOfTheClosingBracket) {
  HistoryFixture f;
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {record_at("a", "2025-01-06T08:00:00Z")}));
  const std::string before = *read_file(f.week("2025-W02.json"));
  const auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(f.week("2025-W02.json").c_str(), &info), 0);
    return info.st_ino;
  };
  const ino_t written = inode();
  ASSERT_TRUE(
      append_to_week_file(*f.dirs, "2025-W02.json", record_at("b", "2025-01-07T08:00:00Z")));
  EXPECT_EQ(inode(), written);
  const std::string after = *read_file(f.week("2025-W02.json"));
  EXPECT_EQ(after.substr(0, before.size() - 2), before.substr(0, before.size() - 2));
  EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")),
            (std::vector<std::string>{"a", "b"}));
}

// A week file that is a link to the file (a history folder kept elsewhere by the user) is added to
// as any other.
TEST(WeekFiles, AWeekFileThatIsALinkIsAddedTo) {
  HistoryFixture f;
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {record_at("a", "2025-01-06T08:00:00Z")}));
  const fs::path kept = f.week("2025-W02.json").parent_path().parent_path() / "kept-week.json";
  fs::rename(f.week("2025-W02.json"), kept);
  fs::create_symlink(kept, f.week("2025-W02.json"));
  ASSERT_TRUE(read_week_file(*f.dirs, "2025-W02.json"));
  ASSERT_TRUE(
      append_to_week_file(*f.dirs, "2025-W02.json", record_at("b", "2025-01-07T08:00:00Z")));
  parsed_weeks().forget(f.week("2025-W02.json"));
  EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")),
            (std::vector<std::string>{"a", "b"}));
}

// Power lost while a record was being added leaves the week's earlier records and a torn tail:
// the week reads as it was before the addition (or after it, when the record itself got there),
// is written back so, and the torn file is kept aside.
TEST(WeekFiles, AWeekWhoseAdditionWasCutShortReadsAsItsWholeRecords) {
  std::vector<HistoryRecord> week = {record_at("a", "2025-01-06T08:00:00Z"),
                                     record_at("b", "2025-01-07T08:00:00Z")};
  std::vector<HistoryRecord> all = week;
  all.push_back(record_at("c", "2025-01-08T08:00:00Z"));
  std::string whole;
  std::size_t added_at = 0;  // where the addition begins: the closing bracket of the two
  {
    HistoryFixture saved;
    ASSERT_TRUE(write_week_file(*saved.dirs, "2025-W02.json", week));
    added_at = read_file(saved.week("2025-W02.json"))->size() - 2;
    ASSERT_TRUE(write_week_file(*saved.dirs, "2025-W02.json", all));
    whole = *read_file(saved.week("2025-W02.json"));
  }
  const std::string_view text = whole;
  std::string gap(whole);  // the record's middle page never written, its end and the bracket were
  std::fill(gap.begin() + static_cast<std::ptrdiff_t>(added_at) + 20, gap.end() - 40, '\0');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> ids;
  } cases[] = {
      {"cut after the comma", std::string(text.substr(0, added_at + 1)), {"a", "b"}},
      {"cut inside the record", std::string(text.substr(0, added_at + 40)), {"a", "b"}},
      {"cut inside, zero bytes after",
       std::string(text.substr(0, added_at + 40)) + std::string(300, '\0'),
       {"a", "b"}},
      {"a gap inside the record", gap, {"a", "b"}},
      {"the record whole, no bracket",
       std::string(text.substr(0, text.size() - 2)),
       {"a", "b", "c"}},
      {"the record whole, a line break",
       std::string(text.substr(0, text.size() - 1)),
       {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryFixture f;
    plant_unreadable(f.week("2025-W02.json"), c.bytes);
    Result<std::vector<HistoryRecord>> read = read_week_file(*f.dirs, "2025-W02.json");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(ids_of(*read), c.ids);
    EXPECT_EQ(copies_kept_aside(f.week("2025-W02.json"), c.bytes), 1);
    parsed_weeks().forget(f.week("2025-W02.json"));
    EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), c.ids);
    ASSERT_TRUE(
        append_to_week_file(*f.dirs, "2025-W02.json", record_at("d", "2025-01-09T08:00:00Z")));
    std::vector<std::string> then = c.ids;
    then.push_back("d");
    parsed_weeks().forget(f.week("2025-W02.json"));
    EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), then);
  }
}

// Taking records out of a week cuts only their text out of the file: the rest reads as a save
// of the kept records, and a record that another program wrote in its own way keeps its text.
TEST(WeekFiles, TakingRecordsOutCutsOnlyTheirText) {
  const std::vector<HistoryRecord> week = {record_at("a", "2025-01-06T08:00:00Z", "a.wav"),
                                           record_at("b", "2025-01-07T08:00:00Z"),
                                           record_at("c", "2025-01-08T08:00:00Z")};
  const struct {
    const char* what;
    std::vector<std::string> taken;
  } cases[] = {
      {"the first", {"a"}}, {"the middle one", {"b"}},      {"the last", {"c"}},
      {"two", {"a", "c"}},  {"every one", {"a", "b", "c"}}, {"none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto taken = [&](const HistoryRecord& record) {
      return std::ranges::find(c.taken, record.id) != c.taken.end();
    };
    std::vector<HistoryRecord> kept = week;
    std::erase_if(kept, taken);
    HistoryFixture saved;
    ASSERT_TRUE(write_week_file(*saved.dirs, "2025-W02.json", kept));
    HistoryFixture f;
    ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", week));
    Result<std::vector<HistoryRecord>> out = erase_from_week_file(*f.dirs, "2025-W02.json", taken);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(ids_of(*out), c.taken);
    EXPECT_EQ(fs::exists(f.week("2025-W02.json")), !kept.empty());
    EXPECT_EQ(read_file(f.week("2025-W02.json")), read_file(saved.week("2025-W02.json")));
    EXPECT_EQ(*read_week_file(*f.dirs, "2025-W02.json"), kept);
    parsed_weeks().forget(f.week("2025-W02.json"));
    EXPECT_EQ(*read_week_file(*f.dirs, "2025-W02.json"), kept);
  }

  HistoryFixture f;
  std::vector<HistoryRecord> theirs = week;
  theirs[1].original_text.clear();  // read as the text, never written back by a read
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", theirs));
  parsed_weeks().forget(f.week("2025-W02.json"));
  const auto first = [](const HistoryRecord& record) { return record.id == "a"; };
  ASSERT_TRUE(erase_from_week_file(*f.dirs, "2025-W02.json", first));
  EXPECT_NE(read_file(f.week("2025-W02.json"))->find(R"("original_text": "")"), std::string::npos);
  EXPECT_EQ(read_week_file(*f.dirs, "2025-W02.json")->front().original_text, "text of b");
}

TEST(WeekFiles, ASaveLeavesTheWeeksItDoesNotChangeAsTheyAre) {
  HistoryFixture f;
  std::vector<HistoryRecord> records{record_at("a", "2025-01-06T10:00:00Z"),
                                     record_at("b", "2025-01-13T10:00:00Z"),
                                     record_at("c", "2025-01-20T10:00:00Z")};
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  const ino_t week2 = inode_of(f.week("2025-W02.json"));
  const ino_t week3 = inode_of(f.week("2025-W03.json"));
  const ino_t week4 = inode_of(f.week("2025-W04.json"));
  records[1].text = "changed";
  fs::permissions(f.week("2025-W04.json"), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  EXPECT_EQ(inode_of(f.week("2025-W02.json")), week2);
  EXPECT_NE(inode_of(f.week("2025-W03.json")), week3);
  // A file that lost its private bits is written again.
  EXPECT_NE(inode_of(f.week("2025-W04.json")), week4);
  EXPECT_EQ(fs::status(f.week("2025-W04.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ((*read_week_file(*f.dirs, "2025-W03.json")).front().text, "changed");
}

// The records of a page as the plain reading gives them: the week files newest first until they
// hold twice offset plus limit, all of them sorted newest first, then the slice.
std::vector<std::string> plain_page(const HistoryFixture& f, std::size_t offset,
                                    std::size_t limit) {
  std::vector<HistoryRecord> read;
  const Result<std::vector<std::string>> names = list_week_files(*f.dirs);
  for (const std::string& name : *names) {
    std::ranges::copy(*read_week_file(*f.dirs, name), std::back_inserter(read));
    if (read.size() >= 2 * (offset + limit)) break;
  }
  sort_newest_first(read);
  std::vector<std::string> ids = ids_of(read);
  ids.resize(std::min(ids.size(), offset + limit));
  ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(offset, ids.size())));
  return ids;
}

// Pages that leave weeks unread must answer what reading them all would: weeks whose records
// overlap in time (a file holding a record of another week), records of equal time in two weeks
// and an empty week file among them.
TEST(WeekFiles, PagesAnswerWhatReadingEveryWeekWouldAnswer) {
  HistoryFixture f;
  const auto week = [&](const std::string& name, std::vector<HistoryRecord> records) {
    ASSERT_TRUE(write_week_file(*f.dirs, name, records));
  };
  week("2025-W10.json",
       {record_at("w10a", "2025-03-05T10:00:00Z"), record_at("w10b", "2025-03-04T10:00:00Z"),
        record_at("stray", "2025-02-19T09:00:00Z")});
  week("2025-W09.json",
       {record_at("w9a", "2025-02-25T10:00:00Z"), record_at("tie9", "2025-02-24T00:00:00Z")});
  week("2025-W08.json",
       {record_at("tie8", "2025-02-24T00:00:00Z"), record_at("w8a", "2025-02-20T10:00:00Z"),
        record_at("w8b", "2025-02-19T08:00:00Z")});
  write_file(f.week("2025-W07.json"), "[]");
  week("2025-W06.json", {record_at("w6a", "2025-02-05T10:00:00Z")});
  // Weeks 1 to 5, each with two records of one time.
  for (int w = 1; w <= 5; ++w) {
    HistoryRecord first = record_at("w" + std::to_string(w), "2024-12-31T10:00:00Z");
    first.timestamp += std::chrono::days(7 * (w - 1));
    HistoryRecord second = first;
    second.id = "v" + std::to_string(w);
    week(week_file_name(first.timestamp), {first, second});
  }
  for (std::size_t offset = 0; offset <= 18; ++offset) {
    for (std::size_t limit : {0u, 1u, 2u, 3u, 5u, 40u}) {
      Result<std::vector<HistoryRecord>> page = load_history_page(f.manager, offset, limit);
      ASSERT_TRUE(page) << page.error();
      EXPECT_EQ(ids_of(*page), plain_page(f, offset, limit)) << offset << " " << limit;
    }
  }
}

// More week text than the store keeps parsed: the weeks read longest ago are parsed again when
// needed, and what the store answers is the same as when every week was held.
TEST(WeekFiles, WeeksBeyondWhatTheStoreHoldsReadTheSame) {
  HistoryFixture f;
  std::vector<HistoryRecord> records;
  const std::string long_text(1 << 20, 'x');
  for (int week = 1; week <= 24; ++week) {
    HistoryRecord record = record_at("r" + std::to_string(week), "2024-01-01T10:00:00Z");
    record.timestamp += std::chrono::days(7 * week);
    record.text = long_text;
    record.language = week % 2 == 0 ? "en" : "de";
    records.push_back(std::move(record));
  }
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  for (int pass = 0; pass < 2; ++pass) {
    Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 24u);
    EXPECT_EQ(all->front().id, "r24");
    EXPECT_EQ(all->back().text, long_text);
    Result<std::vector<SharedSummary>> summaries = load_history_summaries(f.manager);
    ASSERT_TRUE(summaries) << summaries.error();
    std::uint64_t english = 0;
    for (const SharedSummary& summary : *summaries) {
      english += summary->languages.contains("en") ? summary->languages.at("en") : 0;
    }
    EXPECT_EQ(english, 12u);
  }
}

TEST(WeekFiles, AFileChangedBehindTheStoresBackIsReadAfresh) {
  HistoryFixture f;
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {record_at("a", "2025-01-06T08:00:00Z")}));
  EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), std::vector<std::string>{"a"});
  // Same length, other content, written in place by someone else.
  const std::string text = *read_file(f.week("2025-W02.json"));
  std::string changed = text;
  changed.replace(changed.find("\"id\": \"a\""), 9, "\"id\": \"b\"");
  ASSERT_EQ(changed.size(), text.size());
  // File times advance with the kernel's clock tick; a hand edit comes later than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::ofstream out(f.week("2025-W02.json"), std::ios::in | std::ios::out | std::ios::binary);
    out << changed;
  }
  EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), std::vector<std::string>{"b"});
  fs::remove(f.week("2025-W02.json"));
  EXPECT_TRUE(read_week_file(*f.dirs, "2025-W02.json")->empty());
}

TEST(WeekFiles, AnotherProcessHoldingTheLockDelaysTheWrite) {
  HistoryFixture f;
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {record_at("a", "2025-01-06T08:00:00Z")}));
  const fs::path lock = f.week("2025-W02.json.lock");
  ASSERT_TRUE(fs::exists(lock));
  const std::string marker = (f.base() / "released").string();
  const std::string command =
      "flock -x " + lock.string() + " -c 'sleep 1; touch " + marker + "' & sleep 0.3";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(write_week_file(*f.dirs, "2025-W02.json", {record_at("b", "2025-01-06T09:00:00Z")}));
  // The write waited for the other holder to finish.
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(ids_of(*read_week_file(*f.dirs, "2025-W02.json")), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace murmurpad::history
