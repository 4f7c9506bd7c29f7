/*
 * Checks how the shortcut list is saved to and loaded from shortcuts.json in a directory. A
 * missing or blank file loads as an empty list, and so does unusable content, but that is first
 * moved aside under a new name and reported in the log. The caller can then save defaults to the
 * free path without destroying what the user had.
 */
#include "core/shortcuts_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "permission_bits.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The files that load_shortcuts_file moved aside.
std::vector<fs::path> kept_copies(const fs::path& dir) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The rest of the name varies with the time of the move, so only the prefix is compared. The
    // lock file does not match it.
    if (entry.path().filename().string().starts_with("shortcuts.json.invalid-")) {
      kept.push_back(entry.path());
    }
  }
  return kept;
}

TEST(ShortcutsFile, SavesAtomicallyAndLoadsTheSameList) {
  TempDir dir;
  const fs::path file = dir.path() / "shortcuts.json";
  EXPECT_TRUE(load_shortcuts_file(dir.path()).value().empty());

  ASSERT_TRUE(save_shortcuts_file(dir.path(), {}));
  EXPECT_EQ(read_file(file), "[]");
  EXPECT_EQ(permission_bits(file), 0600);

  std::vector<ShortcutConfig> list = default_shortcuts();
  // This entry shares order 0 with the first default but stands last. Loading must return it in
  // last place, so the list keeps the order of the file and is not sorted by the order member.
  list.push_back({.id = "mine", .keys = "F9", .order = 0});
  ASSERT_TRUE(save_shortcuts_file(dir.path(), list));
  EXPECT_EQ(read_file(file), serialize_shortcuts(list));
  EXPECT_EQ(load_shortcuts_file(dir.path()).value(), list);
  // Only the file and its lock: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ShortcutsFile, BlankFilesLoadAsAnEmptyList) {
  TempDir dir;
  write_file(dir.path() / "shortcuts.json", " \n\t");
  EXPECT_TRUE(load_shortcuts_file(dir.path()).value().empty());
  EXPECT_TRUE(kept_copies(dir.path()).empty());
}

TEST(ShortcutsFile, AnInvalidFileIsKeptAsideBeforeTheDefaultsAreSaved) {
  TempDir dir;
  const fs::path file = dir.path() / "shortcuts.json";
  // The first record is valid, but the lower-case "hold" in the second makes the whole list
  // unreadable. The reported column 57 is the closing quote of that value.
  const std::string user_list = R"([{"id": "mine", "keys": "F9"}, {"id": "x", "mode": "hold"}])";
  write_file(file, user_list);

  log::ScopedCapture capture;
  EXPECT_TRUE(load_shortcuts_file(dir.path()).value().empty());
  const auto records = capture.records();
  // Loading also logs a warning about the move, so the record is searched by its message and not
  // taken by position.
  const auto invalid = std::find_if(records.begin(), records.end(), [](const log::Record& r) {
    return r.message == "Shortcuts JSON is invalid; ignoring and seeding defaults";
  });
  ASSERT_NE(invalid, records.end());
  EXPECT_EQ(invalid->level, log::Level::warn);
  EXPECT_EQ(invalid->target, "murmurpad_speech::modules::config");
  ASSERT_EQ(invalid->fields.size(), 2u);
  EXPECT_EQ(invalid->fields[0].key, "path");
  EXPECT_EQ(invalid->fields[0].value, file.string());
  EXPECT_EQ(invalid->fields[1].key, "error");
  EXPECT_EQ(invalid->fields[1].value,
            "unknown variant `hold`, expected one of `Hold`, `Toggle`, `single_or_long`, "
            "`double_tap` at line 1 column 57");

  const auto kept = kept_copies(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(capture.contains(log::Level::warn, kept.front().string()));
  // Loading frees the path but writes no defaults itself; that is left to the save below.
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(save_shortcuts_file(dir.path(), default_shortcuts()));
  EXPECT_EQ(read_file(kept.front()), user_list);
}

TEST(ShortcutsFile, ContentThatIsNotUtf8IsKeptAsideToo) {
  TempDir dir;
  // Apart from the byte 0xff this is well-formed JSON, so the encoding alone causes the refusal.
  // The warning differs from the one for invalid JSON, yet the content is kept in the same way.
  write_file(dir.path() / "shortcuts.json", "[{\"keys\": \"\xff\"}]");
  log::ScopedCapture capture;
  EXPECT_TRUE(load_shortcuts_file(dir.path()).value().empty());
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "shortcuts file is not valid UTF-8; ignoring and using defaults"));
  const auto kept = kept_copies(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept.front()), "[{\"keys\": \"\xff\"}]");
}

TEST(ShortcutsFile, AFolderInItsPlaceIsKeptAsideToo) {
  TempDir dir;
  // The path itself becomes a directory with something in it. The read error does not reach the
  // caller: loading succeeds with an empty list, and the directory is moved with its content.
  fs::create_directories(dir.path() / "shortcuts.json" / "inside");
  log::ScopedCapture capture;
  auto loaded = load_shortcuts_file(dir.path());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->empty());
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "Shortcuts file cannot be read; ignoring and seeding defaults"));
  const auto kept = kept_copies(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(fs::is_directory(kept.front() / "inside"));
}

}  // namespace
}  // namespace murmurpad::core
