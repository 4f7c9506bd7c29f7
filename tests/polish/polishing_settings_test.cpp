/*
 * Exercises the global polishing settings on real files in the fixture's directories: writing,
 * loading with correction of bad values, the fallback to built-in prompts and the move away from
 * two older files. Saving writes values as given, while loading corrects them in memory and leaves
 * the current file alone. A current file takes precedence over the legacy ones, and of those the
 * global file wins over the prompt file. Content that cannot be parsed leads to defaults, whereas
 * a file that cannot be read at all is reported as an error.
 */
#include "polish/polishing_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "polish/active_polishing.hpp"
#include "polish/default_prompts.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

class PolishingSettingsTest : public PolishTest {
 protected:
  fs::path settings_file() const { return polishing_dir() / "settings.json"; }
  fs::path legacy_global() const { return polishing_dir() / "global.json"; }
  fs::path legacy_prompt() const { return config_dir() / "ai_polishing_prompt.txt"; }
};

// Pastes both arguments into the JSON without escaping, so a caller must pass text that is already
// valid inside a JSON string. min_words is left out on purpose, since it has a default.
std::string settings_text(std::string_view provider, std::string_view prompt) {
  return R"({"active_provider": ")" + std::string(provider) + R"(", "prompt": ")" +
         std::string(prompt) +
         R"(", "context_rounds": 2, "similarity_threshold": 0.5, "check_similarity": false})";
}

TEST_F(PolishingSettingsTest, PersistWritesAllSixMembersUnsanitisedAndPrivately) {
  // 9 and 120 lie above what loading allows, yet they must reach the file unchanged. The float
  // 0.7F has to appear as 0.7, not as the longer digits it gets when widened to double.
  ASSERT_TRUE(persist_ai_polishing_settings({.active_provider = "Kimi",
                                             .prompt = "Fix \"it\"",
                                             .context_rounds = 9,
                                             .min_words = 120,
                                             .similarity_threshold = 0.7F,
                                             .check_similarity = true}));

  EXPECT_EQ(read(settings_file()), R"({
  "active_provider": "Kimi",
  "prompt": "Fix \"it\"",
  "context_rounds": 9,
  "min_words": 120,
  "similarity_threshold": 0.7,
  "check_similarity": true
})");
  // Only the owner may read or write the file.
  EXPECT_EQ(mode_of(settings_file()), 0600);
}

TEST_F(PolishingSettingsTest, LoadedSettingsAreSanitisedWhileTheFileKeepsItsValues) {
  ASSERT_TRUE(persist_ai_polishing_settings({.active_provider = "Kimi",
                                             .prompt = "p",
                                             .context_rounds = 9,
                                             .min_words = 120,
                                             .similarity_threshold = 1.5F}));
  const std::string stored = read(settings_file());

  auto loaded = load_ai_polishing_settings();
  ASSERT_TRUE(loaded) << loaded.error();
  // The two counts are clamped to their upper limits, 9 to 5 and 120 to 50, but a threshold of 1.5
  // is replaced by the default 0.25 and not cut down to 1.
  EXPECT_EQ(*loaded, (AiPolishingSettings{.active_provider = "Kimi",
                                          .prompt = "p",
                                          .context_rounds = 5,
                                          .min_words = 50,
                                          .similarity_threshold = 0.25F}));
  // Loading must not write the corrected values back.
  EXPECT_EQ(read(settings_file()), stored);
}

TEST_F(PolishingSettingsTest, ActiveProviderIsTheStoredKnownOneElseGroq) {
  // A known provider is returned in its stored spelling, capital letter included. An unknown id
  // and a missing file both give "groq".
  put(settings_file(), settings_text("Kimi", "p"));
  EXPECT_EQ(load_active_ai_polishing_provider(), "Kimi");
  put(settings_file(), settings_text("acme", "p"));
  EXPECT_EQ(load_active_ai_polishing_provider(), "groq");
  fs::remove(settings_file());
  EXPECT_EQ(load_active_ai_polishing_provider(), "groq");
}

TEST_F(PolishingSettingsTest, EffectivePromptIsTheStoredOneUnlessBlank) {
  // Blankness only decides whether the stored prompt is used. Once it is used, its outer spaces
  // are kept.
  put(settings_file(), settings_text("groq", "  Keep my spaces  "));
  EXPECT_EQ(effective_ai_polishing_prompt(), "  Keep my spaces  ");

  // The doubled backslashes put JSON escapes into the file, which decode to a newline and a tab,
  // so the prompt is blank only after parsing.
  put(settings_file(), settings_text("groq", " \\n\\t "));
  EXPECT_EQ(effective_ai_polishing_prompt(), english_polishing_prompt());

  // The language code is trimmed before it is compared, so the spaces and the newline do not
  // matter.
  put(config_dir() / "ui_language.txt", "  zh-TW \n");
  EXPECT_EQ(effective_ai_polishing_prompt(), chinese_polishing_prompt());
  put(config_dir() / "ui_language.txt", "en");
  EXPECT_EQ(effective_ai_polishing_prompt(), english_polishing_prompt());
}

TEST_F(PolishingSettingsTest, BuiltInPromptsEndWithTheProcessingCue) {
  // Looking at both ends catches a built-in text that was cut short.
  for (std::string_view prompt : {english_polishing_prompt(), chinese_polishing_prompt()}) {
    EXPECT_TRUE(prompt.starts_with("# Role\n"));
    EXPECT_TRUE(prompt.ends_with("\n---\n**Begin Processing:**"));
  }
}

TEST_F(PolishingSettingsTest, MembersWithDefaultsMayBeLeftOutButRequiredOnesMayNot) {
  put(settings_file(),
      R"({"active_provider": "groq", "prompt": "p", "context_rounds": 1,
          "similarity_threshold": 0})");
  auto loaded = load_ai_polishing_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->min_words, 0u);
  // A missing member loads as true, although the defaults written for a migrated prompt hold
  // false. The two defaults are separate.
  EXPECT_TRUE(loaded->check_similarity);
  // An integer 0 is accepted for the threshold and is a valid value, so 0.25 does not replace it.
  EXPECT_EQ(loaded->similarity_threshold, 0.0F);

  // Without context_rounds the file is unusable: it is set aside and the defaults apply.
  put(settings_file(), R"({"active_provider": "kimi", "prompt": "p", "similarity_threshold": 1})");
  loaded = load_ai_polishing_settings();
  ASSERT_TRUE(loaded);
  // Nothing is salvaged from the rejected file: its provider "kimi" gives way to the default too.
  EXPECT_EQ(*loaded, default_ai_polishing_settings(std::string(english_polishing_prompt())));
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(count_files_starting(polishing_dir(), "settings.json.invalid-"), 1);
}

TEST_F(PolishingSettingsTest, LegacyPromptFileMovesIntoTheSettingsFile) {
  put(legacy_prompt(), "Be brief.\n");

  auto loaded = load_ai_polishing_settings();

  ASSERT_TRUE(loaded) << loaded.error();
  // The old text moves over exactly, final newline included. In the file below that newline
  // appears as a JSON escape.
  EXPECT_EQ(loaded->prompt, "Be brief.\n");
  EXPECT_EQ(read(settings_file()), R"({
  "active_provider": "groq",
  "prompt": "Be brief.\n",
  "context_rounds": 0,
  "min_words": 0,
  "similarity_threshold": 0.25,
  "check_similarity": false
})");
  EXPECT_FALSE(fs::exists(legacy_prompt()));
}

TEST_F(PolishingSettingsTest, BlankLegacyPromptIsRemovedWithoutWritingSettings) {
  put(legacy_prompt(), " \n ");

  auto loaded = load_ai_polishing_settings();

  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->prompt, english_polishing_prompt());
  EXPECT_FALSE(fs::exists(legacy_prompt()));
  // With no settings written, the prompt is still the built-in one and not a stored copy of it.
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(PolishingSettingsTest, LegacyGlobalFileIsMigratedSanitisedAndRemoved) {
  // Both old files exist here. The global one supplies the prompt, and the older prompt file is
  // deleted without being used.
  put(legacy_global(), settings_text("acme", "Old prompt"));
  put(legacy_prompt(), "Older prompt");

  auto loaded = load_ai_polishing_settings();

  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->active_provider, "groq");
  EXPECT_EQ(loaded->prompt, "Old prompt");
  // Looks at the text on disk because loading would turn "acme" into "groq" anyway. Migration has
  // to store the corrected value.
  EXPECT_NE(read(settings_file()).find(R"("active_provider": "groq")"), std::string::npos);
  EXPECT_FALSE(fs::exists(legacy_global()));
  EXPECT_FALSE(fs::exists(legacy_prompt()));
}

TEST_F(PolishingSettingsTest, CurrentSettingsFileMakesTheLegacyFilesObsolete) {
  put(settings_file(), settings_text("openai", "Current"));
  // The old file is deleted without merging any of its values into the current settings.
  put(legacy_global(), settings_text("kimi", "Old prompt"));

  auto loaded = load_ai_polishing_settings();

  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->active_provider, "openai");
  EXPECT_EQ(loaded->prompt, "Current");
  EXPECT_FALSE(fs::exists(legacy_global()));
}

TEST_F(PolishingSettingsTest, SettingsFileThatCannotBeReadIsAnError) {
  // A directory at this path cannot be read as a file. That is an error, unlike unusable content,
  // which is set aside in favour of the defaults.
  fs::create_directories(settings_file());
  auto loaded = load_ai_polishing_settings();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read AI polishing settings: "))
      << loaded.error();
}

}  // namespace
}  // namespace murmurpad::polish
