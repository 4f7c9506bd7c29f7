/*
 * Checks the readers for the input language, the vocabulary and the two translation settings, each
 * kept in its own text file. A missing file or content that is not UTF-8 gives that setting's
 * default, while a failed read gives an error. The input language and vocabulary follow the
 * settings directory override, but the translation settings stay in the data directory. One table
 * of readers lets the shared failure rules run over the three that return text; the translation
 * engine returns an enum and is checked separately.
 */
#include "core/language_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/translation_settings.hpp"
#include "core/vocabulary.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_file;

// The bytes 0xff and 0xfe never occur in UTF-8, and 0x80 cannot stand without a lead byte. The
// readable "zh" between them must not be salvaged.
constexpr std::string_view kNotUtf8 = "\xff\xfe zh \x80";

// One row for each reader that returns text: its file name, the wording used for it in messages,
// the call, and the value expected when the content is unusable.
struct TextReader {
  const char* file;
  const char* what;
  std::function<Result<std::string>()> read;
  const char* fallback;
  bool follows_test_config_dir;
};

const std::vector<TextReader> kTextReaders = {
    {"input_language.txt", "input language file", read_input_language, "auto", true},
    {"vocabulary.txt", "vocabulary file", read_vocabulary, "", true},
    {"voice_translation_target_language.txt", "translation target language file",
     read_translation_target_language, "disable", false},
};

// The region is kept, so "zh-TW" is not reduced to an interface language here. A file holding
// nothing but white space trims to empty and reads like a missing one, as "auto".
TEST(LanguageSettings, InputLanguageIsTrimmedButKeptAsStored) {
  TempHome home;
  EXPECT_EQ(read_input_language().value(), "auto");
  write_file(home.data_dir() / "input_language.txt", "  zh-TW \r\n");
  EXPECT_EQ(read_input_language().value(), "zh-TW");
  write_file(home.data_dir() / "input_language.txt", " \n\t");
  EXPECT_EQ(read_input_language().value(), "auto");
}

TEST(LanguageSettings, VocabularyFileIsCleanedLineByLine) {
  TempHome home;
  EXPECT_EQ(read_vocabulary().value(), "");
  // The second "foo" repeats the first when case is ignored, the quotes and comma around Bar are
  // stripped, and the arrow character becomes "->". A leading "#" does not make a line a comment.
  write_file(home.data_dir() / "vocabulary.txt", "Foo\r\nfoo\n  'Bar',  \na \u2192 b\n#x");
  EXPECT_EQ(read_vocabulary().value(), "Foo\nBar\na -> b\n#x");
  // The reader never rewrites the file.
  EXPECT_EQ(testing::read_file(home.data_dir() / "vocabulary.txt"),
            "Foo\r\nfoo\n  'Bar',  \na \u2192 b\n#x");
}

TEST(LanguageSettings, TranslationSettingsStayInTheDataDirectoryWhenTheSettingsDirectoryMoves) {
  TempHome home;
  const fs::path moved = home.path() / "moved-settings";
  // The override holds until the end of the test, so all four files written below sit in the moved
  // directory while the data directory does not exist yet.
  ScopedEnv override_dir("MURMUR_PAD_TEST_CONFIG_DIR", moved.string());

  write_file(moved / "input_language.txt", "ja");
  write_file(moved / "vocabulary.txt", "Murmurpad");
  write_file(moved / "voice_translation_target_language.txt", "fr");
  write_file(moved / "translation_engine.txt", "ollama_fanyi");
  EXPECT_EQ(read_input_language().value(), "ja");
  EXPECT_EQ(read_vocabulary().value(), "Murmurpad");
  // Nothing there yet, and looking does not create the data directory.
  EXPECT_EQ(read_translation_target_language().value(), "disable");
  // The moved directory names the other engine, so getting the default shows that the file there
  // was not consulted.
  EXPECT_EQ(read_translation_engine().value(), TranslationEngine::Google);
  EXPECT_FALSE(fs::exists(home.data_dir()));

  EXPECT_EQ(translation_target_language_path().value(),
            home.data_dir() / "voice_translation_target_language.txt");
  EXPECT_EQ(translation_engine_path().value(), home.data_dir() / "translation_engine.txt");
  // Written after the existence check above, because this write creates the data directory.
  write_file(home.data_dir() / "voice_translation_target_language.txt", " en-GB \n");
  EXPECT_EQ(read_translation_target_language().value(), "en-GB");
}

TEST(LanguageSettings, TranslationEngineIsMatchedIgnoringCase) {
  TempHome home;
  const fs::path file = home.data_dir() / "translation_engine.txt";
  // The whole name must match once case is ignored: "ollama" is not accepted as a short form of
  // "ollama_fanyi". Unknown and empty names give Google without an error.
  const std::vector<std::pair<std::string, TranslationEngine>> cases = {
      {"Ollama_Fanyi\n", TranslationEngine::OllamaFanyi},
      {"google", TranslationEngine::Google},
      {"deepl", TranslationEngine::Google},
      {"ollama", TranslationEngine::Google},
      {"", TranslationEngine::Google},
  };
  for (const auto& [content, expected] : cases) {
    write_file(file, content);
    EXPECT_EQ(read_translation_engine().value(), expected) << content;
  }
}

TEST(LanguageSettings, ContentThatIsNotUtf8GivesTheDefaultWithAWarning) {
  TempHome home;
  for (const auto& reader : kTextReaders) {
    write_file(home.data_dir() / reader.file, kNotUtf8);
    // A fresh capture for each reader keeps one reader's warning from satisfying the check of the
    // next.
    log::ScopedCapture capture;
    EXPECT_EQ(reader.read().value(), reader.fallback) << reader.file;
    EXPECT_TRUE(capture.contains(
        log::Level::warn,
        std::string(reader.what) + " is not valid UTF-8; ignoring and using defaults"))
        << reader.file;
  }
  write_file(home.data_dir() / "translation_engine.txt", kNotUtf8);
  log::ScopedCapture capture;
  EXPECT_EQ(read_translation_engine().value(), TranslationEngine::Google);
  EXPECT_TRUE(capture.contains(log::Level::warn, "translation engine file is not valid UTF-8"));
}

TEST(LanguageSettings, ReadFailuresAndUnusableSettingsDirectoriesAreErrors) {
  TempHome home;
  for (const auto& reader : kTextReaders) {
    // A directory under the setting's file name makes the read itself fail, which must not be
    // mistaken for a missing file and answered with the default.
    fs::create_directories(home.data_dir() / reader.file);
    auto result = reader.read();
    ASSERT_FALSE(result.has_value()) << reader.file;
    EXPECT_EQ(result.error(), "Failed to read " + std::string(reader.what) + ": Is a directory");
  }

  write_file(home.path() / "plain-file", "");
  // A directory cannot be created below a regular file, so the readers that use the override fail
  // before they reach their own file. That is why the expected message speaks of the directory.
  ScopedEnv override_dir("MURMUR_PAD_TEST_CONFIG_DIR", (home.path() / "plain-file/sub").string());
  for (const auto& reader : kTextReaders) {
    // The translation target reader ignores the override, so it would not report this failure.
    if (!reader.follows_test_config_dir) continue;
    auto result = reader.read();
    ASSERT_FALSE(result.has_value()) << reader.file;
    EXPECT_TRUE(result.error().starts_with("Failed to create test config directory: "))
        << result.error();
  }
}

}  // namespace
}  // namespace murmurpad::core
