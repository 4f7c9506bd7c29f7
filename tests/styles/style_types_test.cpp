/*
 * Checks the catalogue of scene types, the two JSON files that store a default style and
 * associated apps for each type, and the choice of prompt text by interface language. The file
 * cases write raw JSON into a fresh directory, call the loader or a setter, then compare both the
 * result and the exact bytes left on disk. Loading the types also reads the styles of the same
 * directory, because a saved default counts only if it names a style of the right type. Results
 * are addressed by index, so the order Personal, Work, Coding, Email, Other matters throughout.
 */
#include "styles/style_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/preset_apps.hpp"
#include "styles/styles_storage.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps the order of the types and leaves a cleared default as nullopt, so one comparison covers
// values, gaps and positions.
std::vector<std::optional<std::string>> defaults_of(const std::vector<StyleType>& types) {
  std::vector<std::optional<std::string>> ids;
  for (const StyleType& t : types) ids.push_back(t.default_style_id);
  return ids;
}

const std::vector<std::optional<std::string>> kBuiltinDefaults{
    "personal_energetic", "work_formal", "coding", "email_excited", "other_casual"};

TEST(StyleTypes, BuiltinCatalogue) {
  const auto types = builtin_types_config();
  ASSERT_EQ(types.size(), 5u);
  // Apps, rules and presets are separate tables whose sizes need not agree, so each is counted by
  // itself. Email has 18 default apps, 20 rules and, further down, 19 presets.
  const std::vector<std::size_t> apps{24, 33, 69, 18, 0};
  const std::vector<std::size_t> rules{25, 31, 70, 20, 0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(types[i].id, kSceneTypes[i]);
    EXPECT_EQ(types[i].default_apps.size(), apps[i]) << i;
    EXPECT_EQ(types[i].default_match_rules.size(), rules[i]) << i;
    // The catalogue leaves the default open, and load_types_config fills it in from the file or
    // the built-in ids.
    EXPECT_FALSE(types[i].default_style_id);
    for (const MatchRule& rule : types[i].default_match_rules) {
      // A star at both ends makes a rule match anywhere in the text, which is why "*LINE*" also
      // fits longer names.
      EXPECT_TRUE(rule.pattern.starts_with("*") && rule.pattern.ends_with("*"));
    }
  }
  EXPECT_EQ(types[1].name, "Work messages");
  EXPECT_EQ(types[4].description, "This style applies in all other apps");
  EXPECT_EQ(types[0].default_match_rules[4], (MatchRule{MatchField::AppName, "*Momo*"}));
  // The Email rules change from app names to window titles between index 14 and 15, so inserting
  // an app rule before that point shifts these positions.
  EXPECT_EQ(types[3].default_match_rules[15], (MatchRule{MatchField::Title, "*Gmail*"}));
  EXPECT_EQ(types[3].default_match_rules[14].field, MatchField::AppName);
  EXPECT_EQ(preset_chat_apps().size(), 24u);
  EXPECT_EQ(preset_work_apps().size(), 34u);
  EXPECT_EQ(preset_code_apps().size(), 65u);
  EXPECT_EQ(preset_mail_apps().size(), 19u);
  EXPECT_EQ(preset_work_apps()[9].aliases.size(), 2u);
}

TEST(StyleTypes, DefaultsWithoutAFileCreateNothing) {
  TempDir dir;
  auto types = load_types_config(dir.path());
  ASSERT_TRUE(types) << types.error().display();
  EXPECT_EQ(defaults_of(*types), kBuiltinDefaults);
  // Reading must not leave a types file behind. With no file, the built-in defaults are worked out
  // anew at each load.
  EXPECT_FALSE(fs::exists(types_config_path(dir.path())));
}

TEST(StyleTypes, SavedDefaultsAreResolvedAgainstTheStyles) {
  TempDir dir;
  // Index 3 is work_formal, so the copy is a Work style and may serve as the default of that type.
  Style mine = builtin_styles()[3];
  mine.id = "work_mine";
  mine.is_builtin = false;
  std::vector<Style> styles = builtin_styles();
  styles.push_back(mine);
  // The styles must be on disk before the types are loaded, or work_mine would be unknown and be
  // replaced by the built-in default.
  ASSERT_TRUE(save_styles(dir.path(), styles));

  // A null is kept, a user style of the right type stays.
  testing::write_file(types_config_path(dir.path()),
                      R"({"work": null, "coding": "x", "coding": "coding_docs"})");
  // The key "coding" appears twice and the last value wins, so the unknown id "x" is never looked
  // at. Types absent from the file get their built-in default, while a null means the user cleared
  // it and is not filled in.
  auto types = load_types_config(dir.path());
  ASSERT_TRUE(types);
  EXPECT_EQ(defaults_of(*types), (std::vector<std::optional<std::string>>{
                                     "personal_energetic", std::nullopt, "coding_docs",
                                     "email_excited", "other_casual"}));
  ASSERT_TRUE(set_default_style(dir.path(), SceneType::Work, "work_mine"));
  EXPECT_EQ((*load_types_config(dir.path()))[1].default_style_id, "work_mine");

  // A stale id, or one of another type, falls back, logged, and the file is rewritten whole.
  testing::write_file(types_config_path(dir.path()),
                      R"({"personal": "work_formal", "other": null})");
  // Starts before the load, since the warning is logged while the saved ids are checked. The id
  // work_formal does exist but belongs to Work, so it is refused for Personal.
  log::ScopedCapture capture;
  types = load_types_config(dir.path());
  ASSERT_TRUE(types);
  EXPECT_EQ(defaults_of(*types),
            (std::vector<std::optional<std::string>>{"personal_energetic", "work_formal", "coding",
                                                     "email_excited", std::nullopt}));
  // Without this flag the loop would pass if the warning never came. Other messages may be in the
  // capture too, so they are skipped rather than counted.
  bool logged = false;
  for (const log::Record& r : capture.records()) {
    if (r.message != "Style default id not found; falling back to built-in default") continue;
    logged = true;
    EXPECT_EQ(r.level, log::Level::warn);
    // Asserted, not just expected, because the lines below index both fields.
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[0].key, "type_id");
    EXPECT_EQ(r.fields[0].value, "Personal");
    EXPECT_EQ(r.fields[1].key, "saved_id");
    EXPECT_EQ(r.fields[1].value, "Some(\"work_formal\")");
  }
  EXPECT_TRUE(logged);
  // The file held two entries, and after the repair it holds all five in type order, with the null
  // of Other kept. The text ends without a line break.
  EXPECT_EQ(testing::read_file(types_config_path(dir.path())),
            "{\n  \"personal\": \"personal_energetic\",\n  \"work\": \"work_formal\",\n"
            "  \"coding\": \"coding\",\n  \"email\": \"email_excited\",\n  \"other\": null\n}");
  // The mask keeps the plain permission bits, which must let the owner read and write and nobody
  // else do anything.
  EXPECT_EQ((fs::status(types_config_path(dir.path())).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(StyleTypes, ClearingWritesNullAndKeepsOtherEntries) {
  TempDir dir;
  ASSERT_TRUE(set_default_style(dir.path(), SceneType::Email, "email_formal"));
  ASSERT_TRUE(clear_default_style(dir.path(), SceneType::Work));
  // A setter writes only what was saved and does not fill in the other types. Email was saved
  // first but stands second, so entries follow the type order and not the order of the calls.
  EXPECT_EQ(testing::read_file(types_config_path(dir.path())),
            "{\n  \"work\": null,\n  \"email\": \"email_formal\"\n}");
  auto types = load_types_config(dir.path());
  ASSERT_TRUE(types);
  EXPECT_FALSE((*types)[1].default_style_id);
  EXPECT_EQ((*types)[3].default_style_id, "email_formal");
}

TEST(StyleTypes, BadFilesAreErrorsAndStayUntouched) {
  struct Case {
    std::string file;
    std::string message_part;
    bool types_file;
  };
  // The flag picks which of the two files is written and which functions are tried. An empty type
  // apps file is an error, unlike a missing one, which reads as no associations.
  const std::vector<Case> cases{
      {R"({"browser": "x"})", "JSON error: unknown variant `browser`", true},
      {R"({"work": 5})", "JSON error: invalid type: integer `5`, expected a string", true},
      {"", "JSON error: EOF while parsing", false},
      {R"({"work": ["a", 1]})", "JSON error: invalid type: integer `1`", false},
      {R"({"work": []} [])", "JSON error: trailing characters", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = c.types_file ? types_config_path(dir.path()) : type_apps_path(dir.path());
    testing::write_file(path, c.file);
    std::string message;
    if (c.types_file) {
      auto types = load_types_config(dir.path());
      ASSERT_FALSE(types) << c.file;
      message = types.error().display();
      // A setter reads the file before changing it. If it went on after a failed read, it would
      // replace the user's entries with a file that holds only the new one.
      EXPECT_FALSE(set_default_style(dir.path(), SceneType::Work, "x"));
    } else {
      auto apps = read_type_apps_file(dir.path());
      ASSERT_FALSE(apps) << c.file;
      message = apps.error().display();
      EXPECT_FALSE(save_type_apps(dir.path(), SceneType::Work, {"Slack"}));
    }
    // Compares just the start of the message, so whatever detail follows is free to differ.
    EXPECT_TRUE(message.starts_with(c.message_part)) << message;
    EXPECT_EQ(testing::read_file(path), c.file);
  }

  // A broken styles file is kept aside and no longer fails the types.
  TempDir dir;
  testing::write_file(styles_file_path(dir.path()), "[1]");
  auto types = load_types_config(dir.path());
  ASSERT_TRUE(types) << types.error().display();
  // One copy with the old contents must remain, so the user can still recover them after the types
  // have loaded.
  EXPECT_EQ(testing::copies_kept_aside(styles_file_path(dir.path()), "[1]"), 1);
}

TEST(StyleTypes, TypeApps) {
  TempDir dir;
  // A missing file means no associations and is not an error, the same result as an empty object.
  EXPECT_TRUE(read_type_apps_file(dir.path())->empty());
  testing::write_file(type_apps_path(dir.path()), " {} ");
  EXPECT_TRUE(read_type_apps_file(dir.path())->empty());
  testing::write_file(type_apps_path(dir.path()), R"({"work": ["a"], "work": ["Slack"]})");
  // A repeated key replaces the earlier list, it does not add to it, so "a" is gone.
  EXPECT_EQ((*read_type_apps_file(dir.path()))[SceneType::Work], std::vector<std::string>{"Slack"});

  ASSERT_TRUE(save_type_apps(dir.path(), SceneType::Work, {"Slack", "Linear"}));
  ASSERT_TRUE(save_type_apps(dir.path(), SceneType::Coding, {"Zed"}));
  EXPECT_EQ(testing::read_file(type_apps_path(dir.path())),
            "{\n  \"work\": [\n    \"Slack\",\n    \"Linear\"\n  ],\n  \"coding\": [\n"
            "    \"Zed\"\n  ]\n}");
  // Saving an empty list removes the key instead of storing an empty array, and the entry for
  // Coding is left alone.
  ASSERT_TRUE(save_type_apps(dir.path(), SceneType::Work, {}));
  EXPECT_EQ(testing::read_file(type_apps_path(dir.path())),
            "{\n  \"coding\": [\n    \"Zed\"\n  ]\n}");
}

TEST(StyleTypes, LocalizeStyle) {
  Style builtin = builtin_styles()[0];
  // A prompt of nothing but white space counts as blank, and a built-in style then shows its
  // default text.
  builtin.ai_polishing.prompt = " \n\t ";
  EXPECT_EQ(localize_style(builtin, "en-US").ai_polishing.prompt,
            *default_style_prompt("personal_formal", "en-US"));
  // The Traditional Chinese text differs from the default for "zh" in its script, which the search
  // below checks with a few characters.
  const std::string traditional = localize_style(builtin, "zh-Hant").ai_polishing.prompt;
  EXPECT_NE(traditional, *default_style_prompt("personal_formal", "zh"));
  EXPECT_NE(traditional.find("個人場景"), std::string::npos);

  // A user style has no default to return to, so a blank prompt stays blank. Its text is never
  // translated either: only the script changes, from simplified to traditional characters, and
  // only for a traditional Chinese interface.
  Style user = builtin;
  user.is_builtin = false;
  user.ai_polishing.prompt = "";
  EXPECT_EQ(localize_style(user, "en").ai_polishing.prompt, "");
  user.ai_polishing.prompt = "简体中文的提示词";
  EXPECT_EQ(localize_style(user, "en").ai_polishing.prompt, "简体中文的提示词");
  EXPECT_EQ(localize_style(user, "zh-TW").ai_polishing.prompt, "簡體中文的提示詞");
}

// A built-in style as it was seeded holds the Chinese prompt; it shows in the interface
// language's version until the user writes a prompt of their own.
TEST(StyleTypes, LocalizeStyleShowsTheSeededPromptInTheInterfaceLanguage) {
  const Style seeded = builtin_styles()[0];
  const std::string english(*default_style_prompt("personal_formal", "en"));
  const std::string chinese(*default_style_prompt("personal_formal", "zh-Hans"));
  ASSERT_EQ(seeded.ai_polishing.prompt, chinese);
  // Languages other than Chinese share the English prompt, here German, Arabic and Hindi.
  for (const char* language : {"en", "de", "ar", "hi"}) {
    EXPECT_EQ(localize_style(seeded, language).ai_polishing.prompt, english) << language;
  }
  EXPECT_EQ(localize_style(seeded, "zh-Hans").ai_polishing.prompt, chinese);

  Style shown_in_english = seeded;
  // A default prompt is recognized in another language and with a line break at its end, so this
  // still counts as unedited and follows the interface language.
  shown_in_english.ai_polishing.prompt = english + "\n";
  EXPECT_EQ(localize_style(shown_in_english, "zh-Hans").ai_polishing.prompt, chinese);

  Style edited = seeded;
  // A single added sentence makes the prompt the user's own, although the style is still marked as
  // built in. From then on it is shown unchanged in both languages.
  edited.ai_polishing.prompt = english + "\nAlways sign with Kim.";
  EXPECT_EQ(localize_style(edited, "zh-Hans").ai_polishing.prompt, edited.ai_polishing.prompt);
  EXPECT_EQ(localize_style(edited, "en").ai_polishing.prompt, edited.ai_polishing.prompt);
}

}  // namespace
}  // namespace murmurpad::styles
