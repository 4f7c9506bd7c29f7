/*
 * Checks the two text files for filler words and replacement rules, and how rule lines move from
 * the first to the second. Reading or writing filler words moves such lines, while reading the
 * rules does so only if their own file is missing. Either way the entries are tidied and
 * duplicates dropped. The remaining tests check private file modes, text that is not UTF-8 and
 * read errors, which must not cost the user any stored rule.
 */
#include "core/filler_words.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/text_replacements.hpp"
#include "log/log.hpp"
#include "permission_bits.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

class FillerWordsTest : public ::testing::Test {
 protected:
  // The data directory is made up front, because the tests place their files there before calling
  // any code under test.
  FillerWordsTest() { fs::create_directories(home_.data_dir()); }

  fs::path fillers() const { return home_.data_dir() / "custom_filler_words.txt"; }
  fs::path replacements() const { return home_.data_dir() / "text_replacements.txt"; }

  // A replacement file that exists but cannot be read: a link to a directory.
  // Reading it fails with "Is a directory", while an atomic write would still
  // replace the link itself.
  void make_replacements_unreadable() {
    fs::create_directories(home_.path() / "elsewhere");
    fs::create_directory_symlink(home_.path() / "elsewhere", replacements());
  }

  TempHome home_;
};

TEST_F(FillerWordsTest, ReadingMovesRuleLinesIntoTheReplacementFile) {
  // "'Like'" loses its quotes; "like," loses its comma and then repeats Like in another case, so
  // the first spelling stays. The line with the arrow goes to the other file.
  write_file(fillers(), "um\n'Like'\nlike,\nteh -> the\n");
  EXPECT_THAT(read_custom_filler_words().value(), ElementsAre("um", "Like"));
  EXPECT_EQ(read_file(replacements()), "teh -> the");
  EXPECT_EQ(read_file(fillers()), "um\nLike");
  EXPECT_EQ(permission_bits(replacements()), 0600);
  EXPECT_EQ(permission_bits(fillers()), 0600);
  // A second read finds nothing left to move.
  EXPECT_THAT(read_custom_filler_words().value(), ElementsAre("um", "Like"));
  EXPECT_THAT(read_text_replacements().value(), ElementsAre("teh -> the"));
}

TEST_F(FillerWordsTest, ReadingReplacementsMigratesOnlyWhileTheirFileIsMissing) {
  write_file(fillers(), "uh\nteh -> the");
  // The replacement file does not exist yet, so this read first moves the rule out of the filler
  // words.
  EXPECT_THAT(read_text_replacements().value(), ElementsAre("teh -> the"));
  EXPECT_EQ(read_file(fillers()), "uh");

  // Once the file exists, even empty, rule lines among the filler words wait
  // for the next read or write of the filler words.
  write_file(replacements(), "");
  write_file(fillers(), "uh\nwanna -> want to");
  EXPECT_THAT(read_text_replacements().value(), IsEmpty());
  EXPECT_EQ(read_file(fillers()), "uh\nwanna -> want to");
}

TEST_F(FillerWordsTest, NothingIsWrittenWithoutRulesToMove) {
  EXPECT_THAT(read_text_replacements().value(), IsEmpty());
  EXPECT_THAT(read_custom_filler_words().value(), IsEmpty());
  EXPECT_FALSE(fs::exists(replacements()));
  EXPECT_FALSE(fs::exists(fillers()));

  // The stray spaces and quotes are tidied in the answer only. With no rule to move, the file
  // keeps its exact bytes.
  write_file(fillers(), "um\n 'er' ");
  EXPECT_THAT(read_text_replacements().value(), IsEmpty());
  EXPECT_THAT(read_custom_filler_words().value(), ElementsAre("um", "er"));
  EXPECT_FALSE(fs::exists(replacements()));
  EXPECT_EQ(read_file(fillers()), "um\n 'er' ");
}

TEST_F(FillerWordsTest, WritingFillerWordsMergesRulesBehindTheStoredOnes) {
  write_file(replacements(), "A -> B");
  // "a -> b" repeats the stored "A -> B" in another case and is dropped, while the new rule is
  // appended behind it with its Unicode arrow turned into "->". "Um" repeats "um" in the same way.
  ASSERT_TRUE(write_custom_filler_words({"um", "a -> b", "gonna \u2192 going to", "Um"}));
  EXPECT_EQ(read_file(replacements()), "A -> B\ngonna -> going to");
  EXPECT_EQ(read_file(fillers()), "um");
}

TEST_F(FillerWordsTest, WritersReplaceTheWholeFilePrivately) {
  write_file(replacements(), "old -> rule\nmore -> rules");
  ::chmod(replacements().c_str(), 0644);
  // An empty list leaves an empty file, not a missing one. That matters because a missing file
  // would start the migration on the next read. The looser mode set above is not kept.
  ASSERT_TRUE(write_text_replacements({}));
  EXPECT_EQ(read_file(replacements()), "");
  EXPECT_EQ(permission_bits(replacements()), 0600);

  // " x->y " is trimmed and gets spaces around its arrow, "no arrow" is no rule and is dropped,
  // and "X -> Y" repeats the first rule.
  ASSERT_TRUE(write_text_replacements({" x->y ", "no arrow", "X -> Y", "p \u2192 q"}));
  EXPECT_EQ(read_file(replacements()), "x -> y\np -> q");

  ASSERT_TRUE(write_custom_filler_words({}));
  EXPECT_EQ(read_file(fillers()), "");
  EXPECT_EQ(permission_bits(fillers()), 0600);
}

TEST_F(FillerWordsTest, UnreadableReplacementsStopTheMigrationInsteadOfBeingOverwritten) {
  make_replacements_unreadable();
  write_file(fillers(), "um\nteh -> the");

  auto migrated = migrate_replacement_rules({"new -> rule"});
  ASSERT_FALSE(migrated.has_value());
  EXPECT_EQ(migrated.error(), "Failed to read text replacements file: Is a directory");

  // The error has to come before the filler words are stored: the file is checked below and still
  // holds "um", not "uh".
  auto written = write_custom_filler_words({"uh", "x -> y"});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to read text replacements file: Is a directory");

  // Reading the filler words still answers them, and keeps the rule line for a
  // later attempt.
  EXPECT_THAT(read_custom_filler_words().value(), ElementsAre("um"));
  EXPECT_EQ(read_file(fillers()), "um\nteh -> the");
  // Still a link, so nothing was written over the path that could not be read.
  EXPECT_TRUE(fs::is_symlink(replacements()));
}

TEST_F(FillerWordsTest, FilesThatAreNotUtf8ReadAsEmptyWithAWarning) {
  // 0xFF is never valid in UTF-8, and 0xC3 below starts a two-byte character that is cut off. One
  // bad byte discards the whole file, including the good line "um".
  write_file(fillers(), "um\n\xff -> x");
  write_file(replacements(), "a -> \xc3");
  log::ScopedCapture capture;
  EXPECT_THAT(read_custom_filler_words().value(), IsEmpty());
  EXPECT_THAT(read_text_replacements().value(), IsEmpty());
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "custom filler words file is not valid UTF-8; "
                               "ignoring and using defaults"));
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "text replacements file is not valid "
                               "UTF-8; ignoring and using defaults"));
}

TEST_F(FillerWordsTest, ReadErrorsArePassedOn) {
  // A directory in place of the file makes reading fail, even for root.
  fs::create_directories(fillers());
  auto words = read_custom_filler_words();
  ASSERT_FALSE(words.has_value());
  EXPECT_EQ(words.error(), "Failed to read custom filler words file: Is a directory");
  // The replacement file is missing, so this read turns to the filler words first and passes on
  // their error, which names that file.
  auto rules = read_text_replacements();
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error(), "Failed to read custom filler words file: Is a directory");
}

}  // namespace
}  // namespace murmurpad::core
