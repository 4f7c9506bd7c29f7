/*
 * Checks how the history settings are stored and how retention removes old records, week files and
 * recordings. The settings tests put raw JSON on disk and load it, or write settings and inspect
 * the file. The in-memory tests hand a vector and a fixed time to apply_history_retention, which
 * edits the vector and deletes audio files. The RetentionPass tests go through the disk: records
 * are saved into week files, run_retention_pass is given only the manager and the time, and the
 * records left are loaded again. Settings must therefore be written before the pass, or it works
 * with the defaults.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "history/history_recording.hpp"
#include "history/history_settings.hpp"
#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "log/log.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

// The result is taken unchecked, so the text must be a timestamp that parses.
Timestamp at(const char* text) {
  return *parse_timestamp(text);
}

TEST(HistorySettingsFile, DefaultsBlankExtraKeysAndFaults) {
  HistoryFixture f;
  const fs::path file = f.base() / "history_settings.json";
  // No file exists yet: loading gives the defaults and, as the next line checks, does not create
  // one.
  EXPECT_EQ(*load_history_settings(f.manager), HistorySettings{});
  EXPECT_FALSE(fs::exists(file));
  // A case with settings must load as exactly those; one without must fail with `error` somewhere
  // in its message. The number 4294967296 is one more than 32 bits hold. A blank file counts as
  // defaults, but an object that lacks max_records is an error and is not filled in.
  const struct {
    const char* text;
    std::optional<HistorySettings> settings;
    const char* error;
  } cases[] = {
      {" \n", HistorySettings{}, ""},
      {R"({"retention_days":3,"max_records":9})", HistorySettings{3, 9, std::nullopt}, ""},
      {R"({"retention_days":3,"max_records":9,"audio_retention_days":null,"x":1})",
       HistorySettings{3, 9, std::nullopt}, ""},
      {R"({"retention_days":3,"max_records":9,"audio_retention_days":2})",
       HistorySettings{3, 9, 2u}, ""},
      {R"({"retention_days":3})", std::nullopt, "missing field `max_records`"},
      {R"({"retention_days":-3,"max_records":9})", std::nullopt, "invalid value"},
      {R"({"retention_days":4294967296,"max_records":9})", std::nullopt, "expected u32"},
      {R"({"retention_days":3,"retention_days":3,"max_records":9})", std::nullopt,
       "duplicate field `retention_days`"},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    Result<HistorySettings> read = load_history_settings(f.manager);
    if (c.settings) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.settings) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_TRUE(read.error().starts_with("Failed to parse history settings: ")) << read.error();
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

// However long a stored string is, the error that quotes it holds its first 200 bytes, cut
// before a character that does not fit whole.
TEST(HistorySettingsFile, AnErrorQuotesOnlyTheStartOfALongStoredString) {
  HistoryFixture f;
  const fs::path file = f.base() / "history_settings.json";
  // 3 MiB, so an error that quoted the whole string would be unmistakable.
  const std::string tail(3 << 20, 'z');
  const struct {
    std::string stored;
    std::string quoted;
  } cases[] = {
      {std::string(200, 'a') + tail, "\"" + std::string(200, 'a') + "…\""},
      // "é" takes bytes 199 and 200.
      {std::string(199, 'a') + "é" + tail, "\"" + std::string(199, 'a') + "…\""},
  };
  for (const auto& c : cases) {
    // A string where a number belongs brings about the type error that quotes it.
    write_file(file, R"({"retention_days":")" + c.stored + R"(","max_records":9})");
    Result<HistorySettings> read = load_history_settings(f.manager);
    ASSERT_FALSE(read);
    // Failure output is cut to 400 bytes as well, so that a message quoting everything does not
    // flood the log.
    EXPECT_TRUE(read.error().starts_with("Failed to parse history settings: invalid type: string "))
        << read.error().substr(0, 400);
    EXPECT_NE(read.error().find(c.quoted), std::string::npos) << read.error().substr(0, 400);
    // The checked opening takes 55 bytes and the longest quote 205: 200 of text, 3 for the
    // ellipsis and 2 for the quotation marks. That leaves about 140 for the rest of the message.
    EXPECT_LT(read.error().size(), 400u);
  }
}

TEST(HistorySettingsFile, IsWrittenPrettyAndPrivate) {
  HistoryFixture f;
  ASSERT_TRUE(write_history_settings(f.manager, HistorySettings{30, 1, std::nullopt}));
  const fs::path file = f.base() / "history_settings.json";
  // An unset audio limit is written as null instead of being left out, and no newline ends the
  // file.
  EXPECT_EQ(
      *read_file(file),
      "{\n  \"retention_days\": 30,\n  \"max_records\": 1,\n  \"audio_retention_days\": null\n}");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: read and write for the
  // owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*load_history_settings(f.manager), (HistorySettings{30, 1, std::nullopt}));
}

TEST(RetentionInMemory, AgeCountAndAudioRules) {
  HistoryFixture f;
  const Timestamp now = at("2025-03-10T12:00:00Z");
  const std::string a1 = f.make_audio("a1.wav");
  const std::string a2 = f.make_audio("a2.wav");
  const std::string a3 = f.make_audio("a3.wav");
  std::vector<HistoryRecord> records{
      record_at("exactly7", "2025-03-03T12:00:00Z", a1),
      record_at("older", "2025-03-03T11:59:59Z", a2),
      record_at("future", "2025-04-01T00:00:00Z"),
      record_at("new", "2025-03-10T11:00:00Z", a3),
  };
  // Seven days back is 2025-03-03T12:00:00Z. "older" lies one second before that and expires;
  // three records remain for a limit of two, so "exactly7", the oldest, goes as well.
  apply_history_retention(*f.dirs, records, HistorySettings{7, 2, std::nullopt}, now);
  // The expired one and the oldest beyond the limit go with their audio; newest first.
  EXPECT_EQ(ids_of(records), (std::vector<std::string>{"future", "new"}));
  EXPECT_FALSE(fs::exists(a1));
  EXPECT_FALSE(fs::exists(a2));
  EXPECT_TRUE(fs::exists(a3));

  // Zero audio days put the audio cutoff at now, so the recording of 11:00 is deleted while its
  // record stays with the path cleared. The limit of 10 keeps the count out of play.
  apply_history_retention(*f.dirs, records, HistorySettings{7, 10, 0u}, now);
  EXPECT_EQ(ids_of(records), (std::vector<std::string>{"future", "new"}));
  EXPECT_FALSE(records[1].audio_path);
  EXPECT_FALSE(fs::exists(a3));

  // Zero retention days do not mean unlimited: the record one hour old goes, and only the one
  // dated after now is left.
  apply_history_retention(*f.dirs, records, HistorySettings{0, 10, std::nullopt}, now);
  EXPECT_EQ(ids_of(records), std::vector<std::string>{"future"});
}

TEST(RetentionInMemory, AFileAKeptRecordNamesOutlivesTheRecordThatGoes) {
  HistoryFixture f;
  const std::string shared = f.make_audio("shared.wav");
  std::vector<HistoryRecord> records{record_at("new", "2025-03-10T11:00:00Z", shared),
                                     record_at("old", "2025-01-01T11:00:00Z", shared)};
  // Both records name one file and only the January one expires, so deletion has to look at the
  // paths of the records that stay.
  apply_history_retention(*f.dirs, records, HistorySettings{}, at("2025-03-10T12:00:00Z"));
  EXPECT_EQ(ids_of(records), std::vector<std::string>{"new"});
  EXPECT_TRUE(fs::exists(shared));
}

TEST(AudioDeletion, OnlyRegularFilesOfTheAudioDirectoryAreRemoved) {
  HistoryFixture f;
  const fs::path outside = f.home.path() / "precious.txt";
  write_file(outside, "keep me");
  // create_symlink makes no missing directories, so a recording is put in the audio directory
  // first.
  f.make_audio("placeholder.wav");
  // The link and the folder are named like recordings, so the extension cannot be what spares
  // them.
  const fs::path link = f.audio("link.wav");
  fs::create_symlink(outside, link);
  const fs::path dir = f.audio("folder.wav");
  fs::create_directories(dir);
  std::vector<HistoryRecord> records{
      record_at("a", "2020-01-01T00:00:00Z", outside.string()),
      record_at("b", "2020-01-01T00:00:00Z", link.string()),
      record_at("c", "2020-01-01T00:00:00Z",
                (f.base() / "audio_history" / ".." / ".." / "precious.txt").string()),
      record_at("d", "2020-01-01T00:00:00Z", dir.string()),
  };
  // Has to exist before the retention call to catch its warnings.
  log::ScopedCapture logs;
  apply_history_retention(*f.dirs, records, HistorySettings{}, at("2025-03-10T12:00:00Z"));
  // A file that may not be deleted does not hold its record back: all four records go.
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(*read_file(outside), "keep me");
  // is_symlink looks at the link itself, where exists would follow it to the target and miss that
  // the link had gone.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(logs.contains(log::Level::warn, "is not a recording of the history"));
}

// The retention pass over week files, on the fake clock of the recorder.
class RetentionPass : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this helper; the test is marked as failed but runs on.
  void store(const std::vector<HistoryRecord>& records) {
    ASSERT_TRUE(save_history_records(*f.dirs, records));
  }
  void settings(HistorySettings s) { ASSERT_TRUE(write_history_settings(f.manager, s)); }
  // Uses EXPECT because ASSERT returns no value and cannot stand in a function that must return
  // one. A failed load gives an empty list.
  std::vector<std::string> all_ids() {
    Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
    EXPECT_TRUE(all) << all.error();
    return all ? ids_of(*all) : std::vector<std::string>{};
  }
  // GoogleTest builds a new object for each test, so no files carry over from one to the next.
  HistoryFixture f;
};

TEST_F(RetentionPass, TheWeekOfTheCutoffStaysAndEarlierWeeksGoWithTheirAudio) {
  // Now: Monday 2025-03-10 (week 11). Seven days before: Monday 2025-03-03, week 10.
  const std::string old_audio = f.make_audio("old.wav");
  // "w10" is eleven hours older than the exact cutoff of 12:00 on 3 March but stays, since the
  // pass judges age by whole weeks. "w09" is only two hours older still, yet falls in the week
  // before.
  store({record_at("w09", "2025-03-02T23:00:00Z", old_audio),
         record_at("w10", "2025-03-03T01:00:00Z"), record_at("w11", "2025-03-10T09:00:00Z")});
  log::ScopedCapture logs;
  ASSERT_TRUE(run_retention_pass(f.manager, at("2025-03-10T12:00:00Z")));
  EXPECT_EQ(all_ids(), (std::vector<std::string>{"w11", "w10"}));
  EXPECT_FALSE(fs::exists(f.week("2025-W09.json")));
  EXPECT_FALSE(fs::exists(old_audio));
  EXPECT_TRUE(logs.contains(log::Level::info, "🧹 [History] deleted expired week file"));
}

TEST_F(RetentionPass, TrimmingTakesTheOldestFromTheOlderWeekFirst) {
  // Thirty days reach back to 8 February, so age removes nothing here; five records against a
  // limit of three mean that the two of week 10 go.
  settings({30, 3, std::nullopt});
  const std::string a = f.make_audio("a.wav");
  store({record_at("w10b", "2025-03-04T08:00:00Z"), record_at("w10a", "2025-03-03T08:00:00Z", a),
         record_at("w11a", "2025-03-10T08:00:00Z"), record_at("w11b", "2025-03-10T09:00:00Z"),
         record_at("w11c", "2025-03-10T10:00:00Z")});
  ASSERT_TRUE(run_retention_pass(f.manager, at("2025-03-10T12:00:00Z")));
  EXPECT_EQ(all_ids(), (std::vector<std::string>{"w11a", "w11b", "w11c"}));
  // A week left without records loses its file too.
  EXPECT_FALSE(fs::exists(f.week("2025-W10.json")));
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(RetentionPass, AudioExpiresStrictlyBeforeTheCutoff) {
  settings({30, 1000, 1u});
  const std::string at_cutoff = f.make_audio("cut.wav");
  const std::string before = f.make_audio("before.wav");
  // The audio cutoff is 2025-03-09T12:00:00Z. Audio is judged record by record, not by week: both
  // records share week 10, and one millisecond decides. The records themselves are well within
  // thirty days.
  store({record_at("edge", "2025-03-09T12:00:00Z", at_cutoff),
         record_at("older", "2025-03-09T11:59:59.999Z", before)});
  ASSERT_TRUE(run_retention_pass(f.manager, at("2025-03-10T12:00:00Z")));
  Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
  ASSERT_TRUE(all);
  // Records of one week come back in the order they were stored, so index 0 is "edge" and index 1
  // is "older".
  EXPECT_EQ((*all)[0].audio_path, at_cutoff);
  EXPECT_FALSE((*all)[1].audio_path);
  EXPECT_TRUE(fs::exists(at_cutoff));
  EXPECT_FALSE(fs::exists(before));
}

TEST_F(RetentionPass, AnUnreadableSettingsFileMeansTheDefaults) {
  // Without max_records the file fails to load, but the pass still succeeds and still removes the
  // expired week 9.
  write_file(f.base() / "history_settings.json", R"({"retention_days":0})");
  store({record_at("w09", "2025-03-02T23:00:00Z"), record_at("w11", "2025-03-10T09:00:00Z")});
  ASSERT_TRUE(run_retention_pass(f.manager, at("2025-03-10T12:00:00Z")));
  EXPECT_EQ(all_ids(), std::vector<std::string>{"w11"});
}

TEST_F(RetentionPass, AHugeRetentionExpiresNothing) {
  // The largest 32-bit number of days is over eleven million years. In nanoseconds that is far
  // beyond 64 bits, and a cutoff that wrapped round to a late date would delete the record of 1971
  // or its audio.
  settings({4294967295u, 1000, 4294967295u});
  store({record_at("ancient", "1971-01-01T00:00:00Z", f.make_audio("x.wav"))});
  ASSERT_TRUE(run_retention_pass(f.manager, at("2025-03-10T12:00:00Z")));
  EXPECT_EQ(all_ids(), std::vector<std::string>{"ancient"});
  EXPECT_TRUE(fs::exists(f.audio("x.wav")));
}

}  // namespace
}  // namespace murmurpad::history
