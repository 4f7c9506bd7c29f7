/*
 * Checks how a stored on/off flag is read from a small text file: a missing file or bytes that are
 * not UTF-8 give the default of on, readable text must match an accepted spelling, and a failed
 * read comes back as an error.
 */
#include "core/flag_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FlagFiles, OnlyExactTrueSpellingsTurnAStoredFlagOn) {
  TempDir dir;
  const fs::path file = dir.path() / "beep_sounds_enabled.txt";
  // Nothing has been written yet, so a missing file counts as on, while the empty file in the
  // table below counts as off.
  EXPECT_TRUE(read_enabled_flag_file(file, "beep sounds enabled").value());

  // Surrounding white space is trimmed first, including U+00A0 and U+3000, and the rest must match
  // exactly. "1\n1" keeps its inner line break and is off.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"enabled\n", true}, {" true ", true}, {"1", true},     {"True", false},
      {"TRUE", false},     {"0", false},     {"yes", false},  {"", false},
      {"false", false},    {"on", false},    {"1\n1", false}, {"\u00a0enabled\u3000", true},
  };
  for (const auto& [content, expected] : cases) {
    write_file(file, content);
    EXPECT_EQ(read_enabled_flag_file(file, "beep sounds enabled").value(), expected) << content;
  }
}

TEST(FlagFiles, UnreadableContentAndReadErrors) {
  TempDir dir;
  const fs::path file = dir.path() / "mute_when_dictating.txt";
  write_file(file, "true\xff");
  log::ScopedCapture capture;
  EXPECT_TRUE(read_enabled_flag_file(file, "mute when dictating").value());
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "mute when dictating file is not valid UTF-8; "
                               "ignoring and using defaults"));

  fs::remove(file);
  // A directory in the file's place exists but cannot be read as a file, so the reader reports an
  // error instead of falling back to the default.
  fs::create_directory(file);
  auto result = read_enabled_flag_file(file, "mute when dictating");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to read mute when dictating file: Is a directory");
}

}  // namespace
}  // namespace murmurpad::core
