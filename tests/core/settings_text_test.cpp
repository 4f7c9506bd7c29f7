/*
 * Exercises locked reads, whole-file writes, permission changes, moves of invalid files and
 * read-modify-write updates on real files. Each test works in its own TempDir, prepares the path,
 * calls the operation and then checks the returned result, the state on disk or both. Reads have
 * three outcomes to tell apart: text, success without text, and an error. Two tests add threads,
 * one to watch file modes during writes and one to race updates against each other.
 */
#include "core/settings_text.hpp"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "file_mode.hpp"
#include "log/log.hpp"
#include "os/file_lock.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::mode_of;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// literal list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadTextFileLockedTest, MissingFileGivesNoTextWithoutTakingTheLock) {
  TempDir dir;
  const fs::path path = dir.path() / "vocabulary.txt";
  auto text = read_text_file_locked(path, "vocabulary file");
  // A missing file is a success that holds nullopt: this line checks the result, the next one the
  // optional inside it.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::nullopt);
  EXPECT_FALSE(fs::exists(os::lock_file_path(path)));
}

TEST(ReadTextFileLockedTest, ReturnsTheWholeTextUntrimmed) {
  TempDir dir;
  const fs::path path = dir.path() / "vocabulary.txt";
  write_file(path, "  Murmurpad\nGPU \n");
  auto text = read_text_file_locked(path, "vocabulary file");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "  Murmurpad\nGPU \n");
  // The lock file outlives the read, so its presence shows that the lock was taken here, unlike
  // for a missing file.
  EXPECT_TRUE(fs::exists(os::lock_file_path(path)));
}

TEST(ReadTextFileLockedTest, TextThatIsNotUtf8GivesNoTextAndAWarning) {
  TempDir dir;
  const fs::path path = dir.path() / "vocabulary.txt";
  // The bytes 0xff and 0xfe never occur in UTF-8. The readable "ok" before them is not returned
  // either: the whole text counts as absent.
  write_file(path, "ok\xff\xfe");
  log::ScopedCapture capture;
  auto text = read_text_file_locked(path, "vocabulary file");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::nullopt);

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1U);
  const log::Record& record = records[0];
  EXPECT_EQ(record.level, log::Level::warn);
  EXPECT_EQ(record.target, "murmurpad_speech::modules::config");
  EXPECT_EQ(record.message, "vocabulary file is not valid UTF-8; ignoring and using defaults");
  ASSERT_EQ(record.fields.size(), 2U);
  EXPECT_EQ(record.fields[0].key, "path");
  EXPECT_EQ(record.fields[0].value, path.string());
  EXPECT_EQ(record.fields[1].key, "error");
  EXPECT_FALSE(record.fields[1].value.empty());
}

TEST(ReadTextFileLockedTest, ReadFailureNamesWhatWasRead) {
  TempDir dir;
  const fs::path path = dir.path() / "vocabulary.txt";
  // A directory passes as an existing path but cannot be read as a file, so the read fails even
  // for root, whom missing read bits would not stop.
  fs::create_directory(path);
  auto text = read_text_file_locked(path, "vocabulary file");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Failed to read vocabulary file: Is a directory");
}

TEST(WriteSettingsFileTest, ReplacesTheWholeContentWithAnOwnerOnlyFile) {
  TempDir dir;
  const fs::path path = dir.path() / "groq_api_key.txt";
  // The old content is far longer than the 7 new bytes, so writing over it without truncating
  // would leave a tail of x. The 0644 set next shows that the final mode is not taken over from
  // the replaced file.
  write_file(path, std::string(4096, 'x'));
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_settings_file(path, "gsk_new", "groq API key"));
  EXPECT_EQ(read_file(path), "gsk_new");
  EXPECT_EQ(mode_of(path), 0600);
  // No temporary file is left behind; the lock file stays.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"groq_api_key.txt", "groq_api_key.txt.lock"}));
}

TEST(WriteSettingsFileTest, FailureNamesWhatWasWritten) {
  TempDir dir;
  const fs::path path = dir.path() / "shortcuts.json";
  // A regular file cannot replace a directory, which forces the write to fail. The directory must
  // still be there afterwards.
  fs::create_directory(path);
  auto written = write_settings_file(path, "[]", "shortcuts");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("Failed to write shortcuts: "));
  EXPECT_THAT(written.error(), HasSubstr("Is a directory"));
  EXPECT_TRUE(fs::is_directory(path));
}

// A watcher stat()s every entry of the directory, temporary files included, while a key file is
// created over and over: none may ever be readable by group or others, not even for a moment.
TEST(WriteSettingsFileTest, KeyFilesAreNeverObservedWithWiderModesUnderUmask022) {
  TempDir dir;
  // Under mask 022 a file created with the usual 0666 starts as 0644, so narrowing it only
  // afterwards would be visible to the watcher. The mask belongs to the whole process and is
  // therefore put back at the end.
  const mode_t old_mask = ::umask(022);
  const fs::path path = dir.path() / "groq_api_key.txt";
  std::atomic<bool> writing{true};
  std::atomic<int> observed{0};
  // Only the watcher appends here, and the test reads the vector after join(), so it needs no
  // lock. The flag and the counter above are atomic.
  std::vector<std::string> too_open;
  std::thread watcher([&] {
    const std::string dir_name = dir.path().string();
    // The flag is tested at the end, so the directory is scanned at least once even if the writes
    // finish first. After a failed opendir, continue also jumps to that test.
    do {
      DIR* handle = ::opendir(dir_name.c_str());
      if (handle == nullptr) continue;
      while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.ends_with(".lock")) continue;
        struct stat st {};
        if (::lstat((dir_name + "/" + name).c_str(), &st) != 0) continue;  // renamed meanwhile
        ++observed;
        // The mask 077 selects the group and other bits: 0600 & 077 is 0, while 0644 & 077 is 044
        // and gets recorded.
        if ((st.st_mode & 077) != 0) too_open.push_back(name);
      }
      ::closedir(handle);
    } while (writing);
  });
  // A long key keeps each write open for a while, so a window of wider bits would be seen.
  const std::string key = "gsk_" + std::string(256 * 1024, 'k');
  for (int i = 0; i < 100; ++i) {
    // Removing the file first makes each round create it anew instead of replacing one that
    // already has mode 0600.
    os::remove_file_locked(path, path);
    ASSERT_TRUE(write_settings_file(path, key, "groq API key"));
  }
  // The flag must drop before join(), or the watcher would never leave its loop.
  writing = false;
  watcher.join();
  ::umask(old_mask);

  // Without a single observed entry, the empty list below would prove nothing.
  EXPECT_GT(observed.load(), 0);
  EXPECT_THAT(too_open, ::testing::IsEmpty());
  EXPECT_EQ(mode_of(path), 0600);
}

TEST(OwnerOnlyPermissionsTest, SetsExactly0600OrReportsTheCause) {
  TempDir dir;
  const fs::path path = dir.path() / "text_replacements.txt";
  write_file(path, "a=b");
  ::chmod(path.c_str(), 0777);
  ASSERT_TRUE(set_owner_only_permissions(path));
  EXPECT_EQ(mode_of(path), 0600);

  // With no file to change, the system's cause has to reach the caller after the fixed prefix.
  auto missing = set_owner_only_permissions(dir.path() / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to set file permissions: No such file or directory");
}

TEST(MoveAsideInvalidTest, KeepsTheUnreadableFileUnderATimestampedNameAndWarns) {
  TempDir dir;
  const fs::path path = dir.path() / "shortcuts.json";
  write_file(path, "[{broken");
  log::ScopedCapture capture;
  auto moved = move_aside_invalid(path);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->parent_path(), dir.path());
  EXPECT_THAT(moved->filename().string(),
              MatchesRegex(R"(shortcuts\.json\.invalid-[0-9]{8}T[0-9]{6}Z)"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(*moved), "[{broken");
  EXPECT_TRUE(capture.contains(log::Level::warn, moved->string()));
}

// Both moves normally fall within the same second, and the timestamp in the name counts whole
// seconds. The second name must therefore differ by more than the time, or the rename would
// replace the first copy.
TEST(MoveAsideInvalidTest, ASecondMoveNeverReplacesTheFirstCopy) {
  TempDir dir;
  const fs::path path = dir.path() / "onboarding_choice.json";
  write_file(path, "first");
  auto first = move_aside_invalid(path);
  write_file(path, "second");
  auto second = move_aside_invalid(path);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
}

TEST(MoveAsideInvalidTest, MissingFileIsAnError) {
  TempDir dir;
  auto moved = move_aside_invalid(dir.path() / "shortcuts.json");
  ASSERT_FALSE(moved);
  EXPECT_THAT(moved.error(), HasSubstr("shortcuts.json"));
}

}  // namespace
}  // namespace murmurpad::core

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::read_file;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;

TEST(UpdateSettingsFileTest, ChangesTheCurrentTextUnderOneHoldOfTheLock) {
  TempDir dir;
  const fs::path path = dir.path() / "rules.txt";
  // The placeholder differs from nullopt, so the first check below also proves that the callback
  // ran.
  std::optional<std::string> seen = "<not called>";
  auto append = [&](std::optional<std::string> current) -> Result<std::string> {
    seen = current;
    return current.value_or("") + "+";
  };
  ASSERT_TRUE(update_settings_file(path, "rules", append));
  EXPECT_EQ(seen, std::nullopt);
  ASSERT_TRUE(update_settings_file(path, "rules", append));
  EXPECT_EQ(seen, "+");
  EXPECT_EQ(read_file(path), "++");
  EXPECT_EQ(murmurpad::testing::mode_of(path), 0600);

  // Text that is not UTF-8 reaches the callback as nullopt, just like a missing file. The callback
  // then returns "+", which replaces the bad bytes.
  write_file(path, "\xff\xfe");
  ASSERT_TRUE(update_settings_file(path, "rules", append));
  EXPECT_EQ(seen, std::nullopt);

  // An error from the callback comes back unchanged and cancels the write, so the file keeps the
  // "+" of the previous step.
  auto refused = update_settings_file(path, "rules", [](std::optional<std::string>) -> Result<std::string> {
    return fail("no change");
  });
  EXPECT_EQ(refused.error(), "no change");
  EXPECT_EQ(read_file(path), "+");
}

TEST(UpdateSettingsFileTest, ConcurrentUpdatesAreNeverLost) {
  TempDir dir;
  const fs::path path = dir.path() / "count.txt";
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // Reading and writing must share one hold of the lock. If two threads both read "xx"
        // before either wrote, both would write "xxx" and one update would be lost.
        ASSERT_TRUE(update_settings_file(path, "count", [](std::optional<std::string> current) {
          return Result<std::string>(current.value_or("") + "x");
        }));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // 4 threads with 25 updates each add one character per update, which makes 100; any lost update
  // leaves the text shorter.
  EXPECT_EQ(read_file(path)->size(), 100U);
}

}  // namespace
}  // namespace murmurpad::core
