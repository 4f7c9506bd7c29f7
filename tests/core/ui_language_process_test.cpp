/*
 * Exercises the interface language setting: the process-wide current value, and loading, which
 * prefers a cached value to the file ui_language.txt. A missing file or one with broken UTF-8
 * loads as an empty text, while a file that cannot be read is an error.
 */
#include "core/ui_language.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

TEST(UiLanguage, ProcessWideValueStartsAsEnglishAndIsSharedAcrossThreads) {
  // Holds only while nothing earlier in the same process has set the language.
  EXPECT_EQ(current_ui_language(), "en");
  std::thread([] { set_current_ui_language("ja"); }).join();
  EXPECT_EQ(current_ui_language(), "ja");
  std::string seen;
  std::thread([&seen] { seen = current_ui_language(); }).join();
  EXPECT_EQ(seen, "ja");
}

TEST(UiLanguage, CachedValueWinsOverTheFile) {
  TempHome home;
  EXPECT_EQ(load_ui_language(std::nullopt).value(), "");

  write_file(home.data_dir() / "ui_language.txt", " ko \n");
  EXPECT_EQ(read_ui_language_file().value(), "ko");
  EXPECT_EQ(load_ui_language(std::nullopt).value(), "ko");
  // An empty cached value counts as none, so the file still decides.
  EXPECT_EQ(load_ui_language(std::string()).value(), "ko");
  EXPECT_EQ(load_ui_language(std::string("fr")).value(), "fr");
}

TEST(UiLanguage, UnreadableFiles) {
  TempHome home;
  // The bytes e6 b1 start a three-byte character whose last byte is absent.
  write_file(home.data_dir() / "ui_language.txt", "zh-\xe6\xb1");
  log::ScopedCapture capture;
  EXPECT_EQ(load_ui_language(std::nullopt).value(), "");
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "UI language file is not valid UTF-8; ignoring and using defaults"));

  fs::remove(home.data_dir() / "ui_language.txt");
  // A directory in the file's place makes the read itself fail, which is reported and not treated
  // as a missing file.
  fs::create_directory(home.data_dir() / "ui_language.txt");
  auto result = load_ui_language(std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to read UI language file: Is a directory");
}

}  // namespace
}  // namespace murmurpad::core
