/*
 * Exercises the stored list of styles through its whole life: seeding on first load, migration of
 * older contents, sorting, recovery from damaged files, locked updates and the reuse of a list
 * already read. Each case prepares a file in its own temporary directory, calls load_styles,
 * save_styles or update_styles, then looks at the returned list and at the file. Whether a call
 * wrote is judged by the inode number, since a save puts a new file in place of the old one. Many
 * cases pick built-in styles by index and so rely on the order in kBuiltinIds.
 */
#include "styles/styles_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/example_source_text.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Serves as the sign that a save took place. A write into the existing file keeps the number and
// would go unnoticed, so this suits only changes made by replacing the file.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

// Reduces a list to its ids, so that order and membership can be compared at once without the
// other members.
std::vector<std::string> ids_of(const std::vector<Style>& styles) {
  std::vector<std::string> ids;
  for (const Style& s : styles) ids.push_back(s.id);
  return ids;
}

// A minimal user style in its stored form, with `extra` members spliced into the object.
std::string user_style_json(const std::string& id, const std::string& type,
                            const std::string& extra = "") {
  // The extra text is placed before another member, so it has to end with its own comma. Several
  // members are left out on purpose, among them temperature, model and the source text, so that
  // loading must supply them. The type is written in lower case, the only form shown here to be
  // accepted.
  return R"({"id":")" + id + R"(","type_id":")" + type +
         R"(","name":"Mine","color":"#000000","tagline":"t","example_text":"Hello, World!",)"
         R"("order":0,"is_builtin":false,)" +
         extra +
         R"("ai_polishing":{"enabled":true,"provider":"groq","prompt":"p","context_rounds":9,)"
         R"("min_words":1,"similarity_threshold":0.5,"check_similarity":false},)"
         R"("text_processing":{"enabled":true,"punctuation_master":true,"cjk_latin_spacing":true,)"
         R"("filler_words_filter":true,"capitalize":null},"match_rules":[]})";
}

// Sorted by type and then by order within the type, which is how load_styles returns them. Index 6
// and 7, used below, are the two Coding styles.
const std::vector<std::string> kBuiltinIds{
    "personal_formal", "personal_casual", "personal_energetic", "work_formal",  "work_casual",
    "work_excited",    "coding",          "coding_docs",        "email_formal", "email_casual",
    "email_excited",   "other_formal",    "other_casual",       "other_excited"};

TEST(StylesStorage, FirstLoadWritesTheBuiltinsOnceInTheirLayout) {
  TempDir dir;
  const fs::path styles_dir = dir.path() / "styles";
  // The subdirectory does not exist yet, so the first load has to create it along with the file.
  auto loaded = load_styles(styles_dir);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(ids_of(*loaded), kBuiltinIds);

  const fs::path file = styles_file_path(styles_dir);
  auto text = testing::read_file(file);
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->starts_with("[\n  {\n    \"id\": \"personal_formal\",\n"
                        "    \"type_id\": \"personal\",\n    \"name\": \"Formal.\",\n"));
  // The text ends at the closing bracket, with no line break after it.
  EXPECT_TRUE(text->ends_with("    \"match_rules\": []\n  }\n]"));
  // The formal profile makes no line-break choice: the key is left out.
  EXPECT_NE(text->find("    \"text_processing\": {\n      \"enabled\": true,\n"
                       "      \"punctuation_master\": true,\n      \"cjk_latin_spacing\": true,\n"
                       "      \"filler_words_filter\": true,\n      \"capitalize\": true,\n"
                       "      \"line_breaks_max_words\": 10,\n"),
            std::string::npos);
  // Numbers are written in their shortest form but keep a decimal part, so one is stored as 1.0
  // and not as 1.
  EXPECT_NE(text->find("      \"temperature\": 0.5,\n"), std::string::npos);
  EXPECT_NE(text->find("      \"temperature\": 1.0,\n"), std::string::npos);
  EXPECT_NE(text->find("      \"similarity_threshold\": 0.25,\n"), std::string::npos);
  // Characters outside ASCII are stored as they are, not as escape sequences.
  EXPECT_NE(text->find("\"name\": \"Upbeat ✨\""), std::string::npos);
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);

  // Read back, the file holds what the built-ins are.
  EXPECT_EQ(*loaded, builtin_styles());
  // Taken after the first load has written, so that any further write by the second load changes
  // the number.
  const ino_t before = inode_of(file);
  auto again = load_styles(styles_dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
  EXPECT_EQ(inode_of(file), before) << "a clean load must not write";
}

TEST(StylesStorage, BuiltinsCarryTheirChinesePromptAndDerivedSource) {
  for (const Style& s : builtin_styles()) {
    // Without a language the lookup gives the Chinese prompt, the form in which built-in styles
    // are stored.
    EXPECT_EQ(s.ai_polishing.prompt, *default_style_prompt(s.id, std::nullopt)) << s.id;
    EXPECT_EQ(s.example_source_text, derive_example_source_text(s.example_text, true)) << s.id;
    // Built-in styles bring no rules of their own, which leaves the choice by window to the rules
    // of their type.
    EXPECT_TRUE(s.match_rules.empty());
  }
}

TEST(ExampleSourceText, DerivesTheRecogniserForm) {
  struct Case {
    std::string text;
    bool strip_emoji;
    std::string expected;
  };
  // Letters become lower case and most punctuation turns into a space, after which runs of spaces
  // shrink to one. So "Can't" gives "can t", and the underscore in email_address splits it in two.
  // Line breaks stay: in the "A B C" case the outer blank lines go, the inner one is kept, and the
  // space next to the non-breaking space merges with it. Corner brackets are left in place. A
  // removed emoji takes the space beside it along, so no line ends or starts with one.
  const std::vector<Case> cases{
      {"Hey, I just saw the new movie trailer! Let me know what you think.", true,
       "hey i just saw the new movie trailer let me know what you think"},
      {"hey i just saw the new movie trailer 😊\nlet me know what you think", true,
       "hey i just saw the new movie trailer\nlet me know what you think"},
      {"hey i just saw the new movie trailer 😊\nlet me know what you think", false,
       "hey i just saw the new movie trailer 😊\nlet me know what you think"},
      {"Can't wait", true, "can t wait"},
      {"1. define `userId` and `sessionToken`\n2. fetch `userProfile` from the API\n3. validate "
       "`email_address`\n4. update `cacheEntry`",
       true,
       "1 define userid and sessiontoken\n2 fetch userprofile from the api\n3 validate email "
       "address\n4 update cacheentry"},
      {"\n\nA\r\n\n  B  \u00A0C\n\n", true, "a\n\nb c"},
      {"你好，世界。「ÄÖ」", true, "你好 世界 「äö」"},
      {"❤️ love", true, "love"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derive_example_source_text(c.text, c.strip_emoji), c.expected) << c.text;
  }
}

TEST(StylesStorage, MigrationsOfStoredFiles) {
  const Style energetic = builtin_styles()[2];
  // The form that still has its emoji, used below as a stored value that migration must recognize
  // and replace.
  const std::string emoji_kept = derive_example_source_text(energetic.example_text, false);

  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> ids;
    bool rewritten;
  };
  // An empty list gets just the two Coding styles and not the full set. One Coding style, even the
  // user's own, is enough to stop that. The second case also brings a source text, so nothing is
  // left to change and the file is not written. The third lacks it, so the derived text has to be
  // saved.
  const std::vector<Case> cases{
      {"empty list", "[]", {"coding", "coding_docs"}, true},
      {"a coding style suffices",
       "[" + user_style_json("mine", "coding", R"("example_source_text":"typed",)") + "]",
       {"mine"},
       false},
      {"missing source text is derived",
       "[" + user_style_json("mine", "coding") + "]",
       {"mine"},
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(styles_file_path(dir.path()), c.file);
    // Read before the load, as the load itself may replace the file.
    const ino_t before = inode_of(styles_file_path(dir.path()));
    auto loaded = load_styles(dir.path());
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().display();
    EXPECT_EQ(ids_of(*loaded), c.ids) << c.name;
    EXPECT_EQ(inode_of(styles_file_path(dir.path())) != before, c.rewritten) << c.name;
  }

  // The renames apply to built-ins only; an emoji-keeping source is replaced, a typed one kept.
  TempDir dir;
  std::vector<Style> stored = builtin_styles();
  stored[6].name = "Coding";
  stored[7].name = "Docs";
  stored[2].example_source_text = emoji_kept;
  stored[3].example_source_text = "something the user typed";
  // Copies the built-in style after its name was set to "Coding", so the two share id, type and
  // name. Only the built-in flag differs, and that is what must protect this one from being
  // renamed.
  Style user = stored[6];
  user.id = "coding";
  user.is_builtin = false;
  // A higher order than its siblings sorts the user style behind both built-in Coding styles, to
  // index 8.
  user.order = 5;
  stored.push_back(user);
  ASSERT_TRUE(save_styles(dir.path(), stored));
  auto loaded = load_styles(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)[6].name, "Vibe Coding");
  EXPECT_EQ((*loaded)[7].name, "Spec-Driven");
  EXPECT_EQ((*loaded)[8].name, "Coding");
  EXPECT_FALSE((*loaded)[8].is_builtin);
  EXPECT_EQ((*loaded)[2].example_source_text,
            derive_example_source_text(energetic.example_text, true));
  EXPECT_EQ((*loaded)[3].example_source_text, "something the user typed");
  // The first load has saved the migrated list, so a second one must find nothing to do. A
  // migration that did not settle would write on every load.
  const ino_t before = inode_of(styles_file_path(dir.path()));
  ASSERT_TRUE(load_styles(dir.path()));
  EXPECT_EQ(inode_of(styles_file_path(dir.path())), before);
}

TEST(StylesStorage, ReadsDefaultsAndDropsUnknownKeysOnSave) {
  TempDir dir;
  testing::write_file(styles_file_path(dir.path()),
                      "[" + user_style_json("mine", "coding", R"("surprise":1,)") + "]");
  auto loaded = load_styles(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().display();
  // Refers into the loaded list, which therefore has to live as long as this reference is used.
  const Style& s = (*loaded)[0];
  EXPECT_EQ(s.ai_polishing.temperature, 1.0f);
  EXPECT_EQ(s.ai_polishing.context_rounds, 9u);
  EXPECT_EQ(s.ai_polishing.model, "");
  EXPECT_FALSE(s.ai_polishing.use_style_model);
  // A stored null reads as unset and is left out on the next save, so the key is gone from the
  // file below.
  EXPECT_FALSE(s.text_processing.capitalize);
  EXPECT_FALSE(s.text_processing.line_breaks_enabled);
  EXPECT_EQ(s.text_processing.line_breaks_max_cjk, 18u);
  EXPECT_EQ(s.text_processing.line_breaks_max_words, 10u);
  EXPECT_EQ(s.text_processing.punctuation_word_threshold, 6u);
  EXPECT_EQ(s.text_processing.punctuation_character_threshold, 15u);
  // Derived from the example text "Hello, World!" because the file had no source text. That change
  // makes the load save the file, and the save drops the unknown key checked next.
  EXPECT_EQ(s.example_source_text, "hello world");
  auto text = testing::read_file(styles_file_path(dir.path()));
  EXPECT_EQ(text->find("surprise"), std::string::npos);
  EXPECT_EQ(text->find("capitalize"), std::string::npos);
}

TEST(StylesStorage, SortsByTypeThenOrderKeepingFileOrderOfTies) {
  TempDir dir;
  std::vector<Style> stored = builtin_styles();
  // Reversed, so the file order disagrees with the sorted order everywhere and the sort has real
  // work to do. Index 0 is now other_excited and index 1 other_casual.
  std::reverse(stored.begin(), stored.end());
  stored[0].order = 7;  // other_excited moves behind the other "other" styles
  Style twin = stored[1];
  twin.id = "other_casual_twin";  // same type and order as other_casual, later in the file
  stored.push_back(twin);
  ASSERT_TRUE(save_styles(dir.path(), stored));
  auto loaded = load_styles(dir.path());
  ASSERT_TRUE(loaded);
  std::vector<std::string> expected = kBuiltinIds;
  // The last built-in id is other_excited. It is taken off and put back behind the twin, since its
  // order of 7 now places it last, while the twin follows other_casual because it comes later in
  // the file.
  expected.erase(expected.end() - 1);
  expected.push_back("other_casual_twin");
  expected.push_back("other_excited");
  EXPECT_EQ(ids_of(*loaded), expected);
  // The file keeps the order it was saved in.
  auto text = testing::read_file(styles_file_path(dir.path()));
  // Sorting applies to the returned list alone. The file still begins with the styles that the
  // load puts last.
  EXPECT_LT(text->find("\"other_excited\""), text->find("\"personal_formal\""));
}

TEST(StylesStorage, BadFilesAreKeptAsideAndTheBuiltInStylesSeeded) {
  struct Case {
    std::string file;
    std::string message_part;
  };
  // Type names are case-sensitive, so "Personal" is refused. A repeated member of a style is an
  // error here, whereas a repeated type key in the apps file simply replaces the earlier one. Text
  // after the closing bracket and bytes that are not UTF-8 also make the whole file unreadable.
  const std::vector<Case> cases{
      {"[" + user_style_json("mine", "Personal") + "]", "unknown variant `Personal`"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[", "EOF while parsing a list"},
      {R"([{"id":"a","id":"b"}])", "duplicate field `id`"},
      {"[" + user_style_json("mine", "work") + "] x", "trailing characters"},
      {"[\xff]", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(styles_file_path(dir.path()), c.file);
    // Set up before the load, as the warning comes while the file is being read.
    murmurpad::log::ScopedCapture capture;
    auto loaded = load_styles(dir.path());
    ASSERT_TRUE(loaded) << c.file << ": " << loaded.error().display();
    EXPECT_EQ(loaded->size(), builtin_styles().size()) << c.file;
    // The copy must hold the old bytes unchanged, and there must be exactly one, so nothing of the
    // user's is lost when the built-in styles take its place.
    EXPECT_EQ(testing::copies_kept_aside(styles_file_path(dir.path()), c.file), 1) << c.file;
    EXPECT_TRUE(capture.contains(murmurpad::log::Level::warn,
                                 "Unreadable styles.json moved aside: " + c.message_part))
        << c.file;
  }

  TempDir dir;
  testing::write_file(styles_file_path(dir.path()), "[]");
  fs::permissions(styles_file_path(dir.path()), fs::perms::none);
  // Root may read a file whatever its permission bits say, so the check is skipped there. For
  // others, a file that cannot be opened is reported as an error and not replaced by built-in
  // styles, because its contents may be perfectly good.
  if (::geteuid() != 0) {
    auto loaded = load_styles(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, StylesError::Kind::Io);
  }
}

TEST(StylesStorage, UpdatesUnderTheLockLoseNothing) {
  TempDir dir;
  // Seeds the file first, so all threads start from the same 14 styles.
  ASSERT_TRUE(load_styles(dir.path()));
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    writers.emplace_back([&, i] {
      auto done = update_styles(dir.path(), [i](std::vector<Style>& styles) -> StylesResult<> {
        // A copy and not a reference, since adding to the list can move its elements.
        Style added = styles.front();
        added.id = "added_" + std::to_string(i);
        added.is_builtin = false;
        styles.push_back(added);
        return {};
      });
      EXPECT_TRUE(done);
    });
  }
  // All writers must be done before the count, and they use the directory, which goes away at the
  // end of the test.
  for (auto& w : writers) w.join();
  auto loaded = load_styles(dir.path());
  ASSERT_TRUE(loaded);
  // 14 built-in styles and 8 added ones make 22. If reading, changing and saving were not one
  // locked step, two threads could start from the same list and one addition would be overwritten.
  EXPECT_EQ(loaded->size(), kBuiltinIds.size() + 8);

  // A change that fails saves nothing.
  const ino_t before = inode_of(styles_file_path(dir.path()));
  // The list is emptied before the error is returned, so the change was made in memory and must be
  // thrown away, not written.
  auto refused = update_styles(dir.path(), [](std::vector<Style>& styles) -> StylesResult<> {
    styles.clear();
    return std::unexpected(StylesError::cannot_delete_builtin());
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Cannot delete builtin style");
  EXPECT_EQ(inode_of(styles_file_path(dir.path())), before);
}

// A load of a file that has not changed answers the list it read before; every change after that
// read is seen: a save, a file another program replaced, one it wrote in place at the same size.
// The list is kept only once the file has stood for a second.
TEST(StylesStorage, ALoadAfterAChangeNeverAnswersTheListReadBefore) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path file = styles_file_path(dir.path());
  ASSERT_TRUE(load_styles(dir.path()));
  // Waits 1.1 seconds, longer than the file has to stand, so the first load may keep its list and
  // the second can answer from it. Both must be equal, and the second is handed back. Each change
  // below is preceded by this, otherwise there would be no kept list that could be out of date.
  auto settled_load = [&] {
    std::this_thread::sleep_for(1100ms);
    auto first = load_styles(dir.path());
    auto second = load_styles(dir.path());
    EXPECT_TRUE(first && second);
    if (first && second) {
      EXPECT_EQ(*first, *second);
    }
    return second.value_or(std::vector<Style>{});
  };
  auto name_of = [](const std::vector<Style>& styles, const std::string& id) {
    auto found = std::ranges::find(styles, id, &Style::id);
    return found == styles.end() ? std::string("<none>") : found->name;
  };

  std::vector<Style> loaded = settled_load();
  ASSERT_EQ(ids_of(loaded).size(), kBuiltinIds.size());
  const std::string first_name = loaded.front().name;
  loaded.front().name = "changed by the caller";  // a copy: the next load is not affected
  EXPECT_EQ(name_of(settled_load(), loaded.front().id), first_name);

  // Works on a copy, so the new name reaches later loads only through the save.
  std::vector<Style> saved = settled_load();
  std::ranges::find(saved, "coding", &Style::id)->name = "Saved";
  ASSERT_TRUE(save_styles(dir.path(), saved));
  // Loaded without waiting, so the change has to be noticed at once.
  EXPECT_EQ(name_of(*load_styles(dir.path()), "coding"), "Saved");

  (void)settled_load();
  std::string text = *testing::read_file(file);
  // With its quotes each name is seven characters long, so the file keeps its size and a check of
  // the size alone would miss the change.
  const std::string replaced = text.replace(text.find("\"Saved\""), 7, "\"Other\"");
  const fs::path temporary = dir.path() / "styles.json.new";
  testing::write_file(temporary, replaced);
  // Renaming puts a different file under the old name, the way many editors save.
  fs::rename(temporary, file);
  EXPECT_EQ(name_of(*load_styles(dir.path()), "coding"), "Other");

  (void)settled_load();
  std::string same_size = replaced;
  same_size.replace(same_size.find("\"Other\""), 7, "\"Again\"");
  // Opening for reading and writing avoids truncation and keeps the same file, so neither inode
  // nor size gives the change away. The unnamed stream is closed at the end of this statement,
  // which puts the text on disk before the next load.
  std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << same_size;
  EXPECT_EQ(name_of(*load_styles(dir.path()), "coding"), "Again");
}

TEST(StylesError, DisplayTexts) {
  EXPECT_EQ(StylesError::io("x").display(), "IO error: x");
  // This prefix is also what callers see in front of a parser message, and the tests of the type
  // files compare against it.
  EXPECT_EQ(StylesError::json("y").display(), "JSON error: y");
  EXPECT_EQ(StylesError::not_found("z").display(), "Style not found: z");
  EXPECT_EQ(StylesError::max_styles_exceeded(4).display(), "Maximum styles per type (4) exceeded");
}

}  // namespace
}  // namespace murmurpad::styles
