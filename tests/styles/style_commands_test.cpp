// The style, style-mode and scene-type commands through the headless back end: their answers
// and the files they leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_session.hpp"
#include "json/writer.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/style.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"
#include "text/chinese_variant.hpp"

namespace murmurpad::styles {
namespace {

using murmurpad::testing::headless_request;
using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing_fixture::Batch;
using testing_fixture::mode_of;
using testing_fixture::ok_text;
using testing_fixture::run_batch;
using testing_fixture::run_one;
namespace fs = std::filesystem;

// A style as the editor sends it: a built-in one under a new id, or one of another type.
nlohmann::json style_json(const std::string& id, const std::string& type) {
  // The trip through text turns the ordered JSON value into a plain one, the kind the tests edit
  // and put into requests.
  nlohmann::json style = nlohmann::json::parse(to_json(builtin_styles().front()).dump());
  style["id"] = id;
  style["type_id"] = type;
  // The copy has to count as a user's style: deleting a built-in one is refused, and
  // DeletingAndReordering deletes a style made here.
  style["is_builtin"] = false;
  return style;
}

// Each test gets a fresh home. The batch helpers are given no folder, yet the commands write below
// home.data_dir(), so the home must outlive every batch of a test. State passes from one batch to
// the next only through the files there.
class StyleCommands : public ::testing::Test {
 protected:
  fs::path styles_dir() const { return home.data_dir() / "styles"; }
  fs::path styles_file() const { return styles_dir() / "styles.json"; }
  // Reads the stored file instead of asking the back end, and returns the ids in file order. The
  // file must exist already, as the result of read_file is dereferenced unchecked.
  std::vector<std::string> ids_of_type(const std::string& type) const {
    std::vector<std::string> ids;
    for (const nlohmann::json& style : nlohmann::json::parse(*read_file(styles_file()))) {
      if (style["type_id"] == type) ids.push_back(style["id"]);
    }
    return ids;
  }

  murmurpad::testing::TempHome home;
};

// A mode is an object tagged by "type", or an array with the tag first and the style id second.
// Tags are case-sensitive, and only "specific" needs a style id.
TEST_F(StyleCommands, StyleModesDecodeStrictly) {
  const Batch batch = run_batch({
      headless_request(1, "resolve_style", {{"styleMode", {{"type", "none"}}}}),
      headless_request(2, "resolve_style",
                       {{"styleMode", {{"type", "specific"}, {"style_id", "work_casual"}}}}),
      headless_request(3, "resolve_style",
                       {{"styleMode", nlohmann::json::array({"specific", "email_formal"})}}),
      headless_request(4, "resolve_style", {{"styleMode", {{"type", "Auto"}}}}),
      headless_request(5, "resolve_style", {{"styleMode", {{"type", "specific"}}}}),
      headless_request(6, "resolve_style", {{"styleMode", {{"style_id", "work_casual"}}}}),
      headless_request(7, "resolve_style", {{"styleMode", 5}}),
      headless_request(8, "resolve_style", {{"styleMode", nullptr}}),
  });
  // The mode "none" is a valid choice that resolves to no style, so the answer is null and not an
  // error.
  EXPECT_EQ(batch.ok(1), nullptr);
  EXPECT_EQ(batch.ok(2)["id"], "work_casual");
  EXPECT_EQ(batch.ok(3)["id"], "email_formal");
  // rfind with position 0 can match only at the start, so these checks compare beginnings and
  // leave open what follows in the message.
  const std::string prefix = "invalid args `styleMode` for command `resolve_style`: ";
  EXPECT_EQ(batch.err(4).rfind(prefix + "unknown variant `Auto`, expected one of `none`, `auto`, "
                                        "`specific`",
                               0),
            0u)
      << batch.err(4);
  EXPECT_EQ(batch.err(5).rfind(prefix + "missing field `style_id`", 0), 0u) << batch.err(5);
  EXPECT_EQ(batch.err(6).rfind(prefix + "missing field `type`", 0), 0u) << batch.err(6);
  EXPECT_NE(batch.err(7).find("internally tagged enum StyleMode"), std::string::npos);
  // An explicit null is refused as a bad argument; it does not stand for "none" or "auto".
  EXPECT_EQ(batch.err(8).rfind(prefix, 0), 0u) << batch.err(8);
}

TEST_F(StyleCommands, WithoutAWindowTheAutoResultIsNull) {
  // No display: the window query fails, which is no error.
  murmurpad::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
  // The style id beside "auto" is accepted but has no effect: the answer is null, not work_casual.
  const Batch batch = run_batch({
      headless_request(1, "resolve_style",
                       {{"styleMode", {{"type", "auto"}, {"style_id", "work_casual"}}}}),
      headless_request(2, "match_current_style"),
  });
  EXPECT_EQ(batch.ok(1), nullptr);
  EXPECT_EQ(batch.ok(2), nullptr);
  // Each of the two requests asks for the window itself, hence two log lines.
  EXPECT_EQ(batch.log_count("Failed to get foreground window: Failed to get active window"), 2u);

  // An unknown style id falls back to automatic matching, which finds no window either, so the
  // answer is null and only the log tells of the missing style.
  const Batch deleted =
      run_one("resolve_style", {{"styleMode", {{"type", "specific"}, {"style_id", "x"}}}});
  EXPECT_EQ(deleted.ok(1), nullptr);
  EXPECT_EQ(deleted.log_count("Style x not found: Style not found: x, falling back to auto"), 1u);

  // A broken file is reported even with no window in front.
  write_file(styles_dir() / "type_apps.json", "{\"coding\": [1]}");
  // The planted file has a number where an application name belongs.
  const Batch broken = run_one("match_current_style");
  EXPECT_EQ(broken.err(1).rfind("JSON error: ", 0), 0u) << broken.err(1);
}

TEST_F(StyleCommands, AStylesFileThatIsNoListIsKeptAsideAndTheStylesStartAnew) {
  // The second case would be a valid list of one string but for the byte 0xff, which can't occur
  // in UTF-8. The third is valid JSON whose record is no style.
  const struct {
    const char* what;
    std::string bytes;  // empty: a folder
  } cases[] = {{"not JSON", "[{"},
               {"not UTF-8", "[\"\xff\"]"},
               {"a record", "[{\"id\": 1}]"},
               {"a folder", ""}};
  for (const auto& c : cases) {
    // Clears the planted file and any copy set aside by the case before, so the count below
    // belongs to this case alone.
    fs::remove_all(styles_dir());
    murmurpad::testing::plant_unreadable(styles_file(), c.bytes);
    const Batch batch = run_batch({headless_request(1, "get_all_styles")});
    // Comparing inside EXPECT_TRUE makes a failure print the name of the case instead of two
    // complete style lists.
    EXPECT_TRUE(ok_text(batch, 1) == to_json(builtin_styles()).dump()) << c.what;
    const Batch saved = run_one("save_style", {{"style", style_json("mine", "coding")}});
    EXPECT_EQ(saved.ok(1), nullptr) << c.what;
    // Counted after both runs: the listing and the save together leave exactly one copy of the
    // planted bytes.
    EXPECT_EQ(murmurpad::testing::copies_kept_aside(styles_file(), c.bytes), 1) << c.what;
  }
}

TEST_F(StyleCommands, TheFirstListingWritesTheBuiltInStyles) {
  const Batch batch = run_one("get_all_styles");
  const std::string expected = murmurpad::json::to_pretty(to_json(builtin_styles()));
  // The file holds the indented form, while the answer checked below is the compact form of the
  // same ordered value.
  EXPECT_TRUE(*read_file(styles_file()) == expected);
  EXPECT_EQ(mode_of(styles_file()), 0600u);
  EXPECT_TRUE(ok_text(batch, 1) == to_json(builtin_styles()).dump());
  EXPECT_EQ(batch.log_count("Styles migration needed, reading legacy settings..."), 1u);
  // Looking for legacy settings and carrying them over are logged separately. Here none differ
  // from their defaults, so only the first message appears.
  EXPECT_EQ(batch.log_count("Migrating legacy settings"), 0u);

  // Once the file exists nothing migrates again.
  const Batch again = run_one("get_all_styles");
  // The styles file itself is the mark that migration is done, which is why a new batch finds
  // nothing left to do.
  EXPECT_EQ(again.log_count("Styles migration needed"), 0u);
}

TEST_F(StyleCommands, TheFirstListingCarriesChangedLegacySettingsIntoTheFirstStyles) {
  // Has to be written before the first listing, since later listings find a styles file and skip
  // the legacy settings.
  write_file(home.data_dir() / "filler_words_filter.txt", "true");
  const Batch batch = run_one("get_all_styles");
  EXPECT_EQ(
      batch.log_count("Migrating legacy settings - AI polishing: false, Text processing: true"),
      1u);
  // Only filler_words_filter comes from the planted file. The four numbers 10, 18, 6 and 15 are
  // the same ones a saved style receives when it leaves those keys out.
  const nlohmann::json migrated = {{"enabled", true},
                                   {"punctuation_master", true},
                                   {"cjk_latin_spacing", true},
                                   {"filler_words_filter", true},
                                   {"line_breaks_max_words", 10},
                                   {"line_breaks_max_cjk", 18},
                                   {"punctuation_word_threshold", 6},
                                   {"punctuation_character_threshold", 15}};
  const std::vector<Style> builtins = builtin_styles();
  const nlohmann::json stored = nlohmann::json::parse(*read_file(styles_file()));
  // The loop below indexes both lists by the same position, so a difference in length has to end
  // the test here.
  ASSERT_EQ(stored.size(), builtins.size());
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    const nlohmann::json plain = nlohmann::json::parse(to_json(builtins[i]).dump());
    // Only styles of order 0 take the migrated block, which replaces their text_processing as a
    // whole. Every other style must equal its built-in form exactly.
    if (builtins[i].order == 0) {
      nlohmann::json expected = plain;
      expected["text_processing"] = migrated;
      EXPECT_TRUE(stored[i] == expected) << builtins[i].id;
    } else {
      EXPECT_TRUE(stored[i] == plain) << builtins[i].id;
    }
  }
}

TEST_F(StyleCommands, AFirstReadOtherThanTheListingDoesNotMigrate) {
  write_file(home.data_dir() / "filler_words_filter.txt", "true");
  // Reading a single style also creates the styles file, but with the plain built-in styles and
  // without a look at the legacy setting planted above.
  EXPECT_EQ(run_one("get_style", {{"styleId", "work_formal"}}).ok(1)["id"], "work_formal");
  EXPECT_TRUE(*read_file(styles_file()) == murmurpad::json::to_pretty(to_json(builtin_styles())));
  // The file now exists, so the listing that follows no longer migrates either.
  EXPECT_EQ(run_one("get_all_styles").log_count("Styles migration needed"), 0u);
}

TEST_F(StyleCommands, SavingRespectsThePerTypeLimits) {
  // The three built-in personal styles already fill their type, whose limit is 3. Coding starts
  // with two and allows 4, so both new styles fit: 2 + 2 = 4.
  const Batch first = run_batch({
      headless_request(1, "save_style", {{"style", style_json("mine", "personal")}}),
      headless_request(2, "save_style", {{"style", style_json("coding_3", "coding")}}),
      headless_request(3, "save_style", {{"style", style_json("coding_4", "coding")}}),
  });
  EXPECT_EQ(first.err(1), "Maximum styles per type (3) exceeded");
  EXPECT_EQ(first.ok(2), nullptr);
  EXPECT_EQ(first.ok(3), nullptr);
  EXPECT_EQ(ids_of_type("personal").size(), 3u);
  // Kept to prove that a refused save leaves the file's bytes as they were.
  const std::string before = *read_file(styles_file());

  const Batch second = run_batch({
      headless_request(1, "save_style", {{"style", style_json("coding_5", "coding")}}),
  });
  EXPECT_EQ(second.err(1), "Maximum styles per type (4) exceeded");
  EXPECT_TRUE(*read_file(styles_file()) == before);

  // A replaced id is no new style: it passes even into a full type, in its old place of the
  // loaded list (by type, then order).
  const nlohmann::json listed = run_one("get_all_styles").ok(1);
  // Finds the position of coding_4 in the sorted listing. If the id were missing, the loop would
  // end at listed.size(), which the ASSERT_LT below catches.
  std::size_t place = 0;
  while (place < listed.size() && listed[place]["id"] != "coding_4") ++place;
  nlohmann::json moved = style_json("coding_4", "work");
  moved["name"] = "Moved";
  EXPECT_EQ(run_one("save_style", {{"style", moved}}).ok(1), nullptr);
  const nlohmann::json stored = nlohmann::json::parse(*read_file(styles_file()));
  // Work goes from 3 to 4 and coding from 4 to 3: the style changed its type and no second copy
  // was left behind.
  EXPECT_EQ(ids_of_type("work").size(), 4u);
  EXPECT_EQ(ids_of_type("coding").size(), 3u);
  ASSERT_LT(place, stored.size());
  EXPECT_EQ(stored[place]["id"], "coding_4");
  EXPECT_EQ(stored[place]["name"], "Moved");
  // The owner-only mode must survive a rewrite of an existing file too.
  EXPECT_EQ(mode_of(styles_file()), 0600u);
}

// Some fields may be left out and receive a default, others are required. Numbers must fit an
// unsigned 32-bit integer, and they are refused rather than rounded or cut.
TEST_F(StyleCommands, SavedStylesDecodeWithTheirDefaults) {
  nlohmann::json bare = style_json("bare", "coding");
  // Without this field the source text is derived from example_text: lower case, with punctuation
  // and the emoji dropped and the line break kept.
  bare.erase("example_source_text");
  bare["example_text"] = "Hello, World! 🎉\nSecond line.";
  bare["ai_polishing"].erase("temperature");
  bare["ai_polishing"].erase("model");
  for (const char* key : {"line_breaks_max_words", "line_breaks_max_cjk",
                          "punctuation_word_threshold", "punctuation_character_threshold"}) {
    bare["text_processing"].erase(key);
  }
  // A null here is accepted and counts as absent, so the stored style has no such key afterwards.
  bare["text_processing"]["capitalize"] = nullptr;
  nlohmann::json no_order = style_json("no_order", "coding");
  no_order.erase("order");
  nlohmann::json negative = style_json("negative", "coding");
  negative["order"] = -1;
  nlohmann::json too_large = style_json("too_large", "coding");
  // This is 2 to the power of 32, one more than the largest value a u32 can hold.
  too_large["ai_polishing"]["min_words"] = 4294967296;
  nlohmann::json fraction = style_json("fraction", "coding");
  fraction["text_processing"]["line_breaks_max_cjk"] = 1.5;
  // Builds the style as a bare array of its values. The order of the fields carries the meaning,
  // so the loop runs over the ordered value; a plain nlohmann::json would have sorted the keys by
  // name.
  nlohmann::json positional = nlohmann::json::array();
  const nlohmann::ordered_json coding_docs = to_json(builtin_styles()[6]);
  for (const auto& [key, value] : coding_docs.items())
    positional.push_back(nlohmann::json::parse(value.dump()));

  const Batch batch = run_batch({
      headless_request(1, "save_style", {{"style", bare}}),
      headless_request(2, "save_style", {{"style", no_order}}),
      headless_request(3, "save_style", {{"style", negative}}),
      headless_request(4, "save_style", {{"style", too_large}}),
      headless_request(5, "save_style", {{"style", fraction}}),
      headless_request(6, "save_style", {{"style", positional}}),
  });
  EXPECT_EQ(batch.ok(1), nullptr);
  const std::string prefix = "invalid args `style` for command `save_style`: ";
  EXPECT_EQ(batch.err(2).rfind(prefix + "missing field `order`", 0), 0u) << batch.err(2);
  EXPECT_EQ(batch.err(3).rfind(prefix + "invalid value: integer `-1`, expected u32", 0), 0u)
      << batch.err(3);
  EXPECT_EQ(batch.err(4).rfind(prefix + "invalid value: integer `4294967296`, expected u32", 0), 0u)
      << batch.err(4);
  EXPECT_EQ(batch.err(5).rfind(prefix + "invalid type: floating point `1.5`, expected u32", 0), 0u)
      << batch.err(5);
  // The array still holds the id of a built-in style, so this save replaces that one and adds
  // nothing to its type.
  EXPECT_EQ(batch.ok(6), nullptr);

  // Read in a new run, so the defaults seen here come from the file and not from the memory of the
  // run that saved it.
  const nlohmann::json stored = run_one("get_style", {{"styleId", "bare"}}).ok(1);
  EXPECT_EQ(stored["example_source_text"], "hello world\nsecond line");
  EXPECT_EQ(stored["ai_polishing"]["temperature"], 1.0);
  EXPECT_EQ(stored["ai_polishing"]["model"], "");
  EXPECT_FALSE(stored["text_processing"].contains("capitalize"));
  EXPECT_EQ(stored["text_processing"]["line_breaks_max_words"], 10);
  EXPECT_EQ(stored["text_processing"]["line_breaks_max_cjk"], 18);
  EXPECT_EQ(stored["text_processing"]["punctuation_word_threshold"], 6);
  EXPECT_EQ(stored["text_processing"]["punctuation_character_threshold"], 15);
}

TEST_F(StyleCommands, DeletingAndReordering) {
  // An empty list rewrites the file unchanged.
  ASSERT_EQ(run_one("get_all_styles").line(1).rfind(R"({"id":1,"ok":[)", 0), 0u);
  // The listing above has created the file, which gives a text to compare the rewrite with.
  const std::string first = *read_file(styles_file());
  ASSERT_EQ(
      run_one("reorder_styles", {{"typeId", "email"}, {"styleIds", nlohmann::json::array()}}).ok(1),
      nullptr);
  EXPECT_TRUE(*read_file(styles_file()) == first);

  ASSERT_EQ(run_one("save_style", {{"style", style_json("mine", "coding")}}).ok(1), nullptr);
  // A built-in style can't be deleted, and an unknown id gives the same message from delete_style
  // and get_style.
  const Batch refused = run_batch({
      headless_request(1, "delete_style", {{"styleId", "coding"}}),
      headless_request(2, "delete_style", {{"styleId", "x"}}),
      headless_request(3, "get_style", {{"styleId", "x"}}),
  });
  EXPECT_EQ(refused.err(1), "Cannot delete builtin style");
  EXPECT_EQ(refused.err(2), "Style not found: x");
  EXPECT_EQ(refused.err(3), "Style not found: x");

  // Ids of another type, or of no style, change nothing; a repeated id keeps its last place.
  ASSERT_EQ(
      run_one("reorder_styles", {{"typeId", "coding"},
                                 {"styleIds", {"mine", "work_formal", "coding", "nope", "mine"}}})
          .ok(1),
      nullptr);
  // The order given is the position in the list that was sent: mine 0, work_formal 1, coding 2,
  // nope 3, mine 4. So coding gets 2, and mine gets 0 and then 4. Skipped ids still use up their
  // position.
  const nlohmann::json coding = run_one("get_styles_by_type", {{"typeId", "coding"}}).ok(1);
  ASSERT_EQ(coding.size(), 3u);
  EXPECT_EQ(coding[0]["id"], "coding_docs");  // untouched: order 1
  EXPECT_EQ(coding[0]["order"], 1);
  EXPECT_EQ(coding[1]["id"], "coding");
  EXPECT_EQ(coding[1]["order"], 2);
  EXPECT_EQ(coding[2]["id"], "mine");
  EXPECT_EQ(coding[2]["order"], 4);
  // Position 1 in the list was not applied, because the request was for coding and this is a work
  // style.
  EXPECT_EQ(run_one("get_style", {{"styleId", "work_formal"}}).ok(1)["order"], 0);

  // Equal orders keep the file's order.
  ASSERT_EQ(run_one("reorder_styles", {{"typeId", "email"}, {"styleIds", {"email_excited"}}}).ok(1),
            nullptr);
  // email_excited gets order 0 and now ties with email_formal. The sort has to be stable, or the
  // two could change places.
  const nlohmann::json email = run_one("get_styles_by_type", {{"typeId", "email"}}).ok(1);
  ASSERT_EQ(email.size(), 3u);
  EXPECT_EQ(email[0]["id"], "email_formal");  // file order among the two of order 0
  EXPECT_EQ(email[1]["id"], "email_excited");
  EXPECT_EQ(email[2]["id"], "email_casual");

  ASSERT_EQ(run_one("delete_style", {{"styleId", "mine"}}).ok(1), nullptr);
  // The remaining styles keep their places in the file; their ids are compared in file order.
  EXPECT_EQ(ids_of_type("coding"), (std::vector<std::string>{"coding_docs", "coding"}));
  // Type ids are case-sensitive, and a wrong one is refused while the arguments are decoded.
  EXPECT_EQ(
      run_one("get_styles_by_type", {{"typeId", "Coding"}})
          .err(1)
          .rfind("invalid args `typeId` for command `get_styles_by_type`: unknown variant `Coding`",
                 0),
      0u);
}

TEST_F(StyleCommands, StylesArePreparedForTheInterfaceLanguage) {
  // Keeps the id and the built-in mark, so the save below replaces the built-in style with one
  // whose prompt is only a space.
  nlohmann::json blank = nlohmann::json::parse(to_json(builtin_styles().front()).dump());
  blank["ai_polishing"]["prompt"] = " ";
  ASSERT_EQ(run_one("save_style", {{"style", blank}}).ok(1), nullptr);
  const std::string id = blank["id"];
  // Without a language the default prompt is the Chinese one.
  const std::string chinese(*default_style_prompt(id, std::nullopt));
  const Batch batch = run_batch({
      headless_request(1, "get_style", {{"styleId", id}}),
      headless_request(2, "get_style", {{"styleId", id}, {"uiLanguage", "zh-TW"}}),
      headless_request(3, "get_style", {{"styleId", id}, {"uiLanguage", ""}}),
      headless_request(4, "get_all_styles", {{"uiLanguage", "en"}}),
  });
  // Without uiLanguage the stored prompt is returned as it is. Only a request that names a
  // language has the blank replaced by a default.
  EXPECT_EQ(batch.ok(1)["ai_polishing"]["prompt"], " ");
  EXPECT_EQ(batch.ok(2)["ai_polishing"]["prompt"], text::convert_chinese_variant(chinese, "zh-TW"));
  // Makes sure that the conversion changes this text; otherwise the check before it would also
  // pass with an unconverted prompt.
  EXPECT_NE(text::convert_chinese_variant(chinese, "zh-TW"), chinese);
  EXPECT_EQ(batch.ok(3)["ai_polishing"]["prompt"], *default_style_prompt(id, ""));
  EXPECT_EQ(batch.ok(4)[0]["ai_polishing"]["prompt"], *default_style_prompt(id, "en"));
  // Only answered: the stored prompt stays blank.
  EXPECT_EQ(nlohmann::json::parse(*read_file(styles_file()))[0]["ai_polishing"]["prompt"], " ");
}

// Setting a default stores the id without checking that the style belongs to the type. The next
// read of the types notices the mismatch, uses the built-in default and writes it back.
TEST_F(StyleCommands, TypeDefaultsAndTheirFallBack) {
  const Batch first = run_batch({headless_request(1, "get_style_types")});
  std::vector<nlohmann::json> defaults;
  for (const nlohmann::json& type : first.ok(1)) defaults.push_back(type["default_style_id"]);
  EXPECT_EQ(defaults, (std::vector<nlohmann::json>{"personal_energetic", "work_formal", "coding",
                                                   "email_excited", "other_casual"}));
  // Checks the raw line because parsing would lose the order of the keys, and id has to come
  // before name.
  EXPECT_EQ(first.line(1).find(R"({"id":1,"ok":[{"id":"personal","name":)"), 0u);

  ASSERT_EQ(run_batch({headless_request(1, "set_default_style",
                                        {{"typeId", "work"}, {"styleId", "email_excited"}}),
                       headless_request(2, "clear_default_style", {{"typeId", "personal"}})})
                .ok(1),
            nullptr);
  const fs::path config = styles_dir() / "types_config.json";
  EXPECT_EQ(mode_of(config), 0600u);
  const Batch resolved = run_batch({headless_request(1, "get_style_types")});
  // A cleared default stays null. Having none is a valid state and does not bring the built-in
  // default back.
  EXPECT_EQ(resolved.ok(1)[0]["default_style_id"], nullptr);
  EXPECT_EQ(resolved.ok(1)[1]["default_style_id"], "work_formal");
  // Only work needed the fallback; the null of personal is not counted as a missing id.
  EXPECT_EQ(resolved.log_count("Style default id not found; falling back to built-in default"), 1u);
  // The read has corrected the file as well: work no longer names email_excited, and the cleared
  // type is written as an explicit null.
  EXPECT_EQ(*read_file(config),
            "{\n  \"personal\": null,\n  \"work\": \"work_formal\",\n"
            "  \"coding\": \"coding\",\n  \"email\": \"email_excited\",\n"
            "  \"other\": \"other_casual\"\n}");
}

TEST_F(StyleCommands, TypeAppsAreStoredPerType) {
  const fs::path file = styles_dir() / "type_apps.json";
  // No file yet reads as an empty object.
  EXPECT_EQ(ok_text(run_one("load_type_apps"), 1), "{}");
  ASSERT_EQ(run_one("save_type_apps", {{"typeId", "work"}, {"appNames", {"Slack"}}}).ok(1),
            nullptr);
  EXPECT_EQ(*read_file(file), "{\n  \"work\": [\n    \"Slack\"\n  ]\n}");
  EXPECT_EQ(mode_of(file), 0600u);
  // One name may stand under several types, and names are stored untouched: surrounding spaces and
  // an empty name remain.
  ASSERT_EQ(run_one("save_type_apps", {{"typeId", "coding"}, {"appNames", {"Slack", " Code ", ""}}})
                .ok(1),
            nullptr);
  ASSERT_EQ(
      run_one("save_type_apps", {{"typeId", "email"}, {"appNames", nlohmann::json::array()}}).ok(1),
      nullptr);
  // Saving an empty list for email has added no key for it.
  EXPECT_EQ(*read_file(file),
            "{\n  \"work\": [\n    \"Slack\"\n  ],\n  \"coding\": [\n"
            "    \"Slack\",\n    \" Code \",\n    \"\"\n  ]\n}");
  ASSERT_EQ(
      run_one("save_type_apps", {{"typeId", "work"}, {"appNames", nlohmann::json::array()}}).ok(1),
      nullptr);
  // An empty list removes the key of a type that had one, so work is gone.
  EXPECT_EQ(ok_text(run_one("load_type_apps"), 1), R"({"coding":["Slack"," Code ",""]})");

  // Valid JSON, but with a type that does not exist, which makes the whole file unreadable for the
  // commands.
  const std::string games = "{\"games\": [\"Steam\"]}";
  write_file(file, games);
  // Saving has to read the file first to keep the other types, so it fails like loading does. The
  // third request fails earlier, on its own type id.
  const Batch broken = run_batch({
      headless_request(1, "load_type_apps"),
      headless_request(2, "save_type_apps", {{"typeId", "work"}, {"appNames", {"Slack"}}}),
      headless_request(3, "save_type_apps", {{"typeId", "Work"}, {"appNames", {"Slack"}}}),
  });
  EXPECT_EQ(broken.err(1).rfind("JSON error: unknown variant `games`", 0), 0u) << broken.err(1);
  EXPECT_EQ(broken.err(2).rfind("JSON error: ", 0), 0u);
  EXPECT_EQ(broken.err(3).rfind("invalid args `typeId` for command `save_type_apps`: ", 0), 0u);
  // Unlike a broken styles file, this one is neither moved aside nor replaced.
  EXPECT_EQ(*read_file(file), games);
}

TEST_F(StyleCommands, DefaultPromptsInTheAskedLanguage) {
  const std::string chinese(*default_style_prompt("work_formal", std::nullopt));
  const std::string english(*default_style_prompt("work_formal", "en"));
  // If the two prompts were equal, the cases below could not tell which language was chosen.
  ASSERT_NE(chinese, english);
  struct Case {
    // Null means that the request leaves uiLanguage out altogether.
    nlohmann::json language;
    std::string expected;
  };
  // The traditional variant is converted from the one Chinese prompt, and Japanese, which has no
  // prompt of its own, gets the English one.
  const std::vector<Case> cases{
      {nullptr, chinese},
      {"zh-Hans", chinese},
      {"zh-Hant", text::convert_chinese_variant(chinese, "zh-Hant")},
      {"en", english},
      {"ja", english},
      {"", english},
  };
  std::vector<nlohmann::json> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    nlohmann::json args = {{"styleId", "work_formal"}};
    if (!cases[i].language.is_null()) args["uiLanguage"] = cases[i].language;
    // Request ids are the case index plus one, which is how each answer finds its case again
    // below.
    requests.push_back(headless_request(static_cast<int>(i + 1), "get_style_default_prompt", args));
  }
  // The id 99 stays clear of the case numbers. A style without a default prompt gives null, not an
  // error.
  requests.push_back(headless_request(99, "get_style_default_prompt", {{"styleId", "mine"}}));
  const Batch batch = run_batch(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(batch.ok(static_cast<int>(i + 1)), cases[i].expected) << cases[i].language;
  }
  EXPECT_EQ(batch.ok(99), nullptr);
  EXPECT_NE(cases[2].expected, chinese);
}

// Changes made at the same moment all last: each holds its file from read to write.
TEST_F(StyleCommands, ConcurrentChangesLoseNothing) {
  std::vector<nlohmann::json> requests;
  // Numbers the requests of both loops in one run, so at the end it is one past the last id.
  int id = 1;
  for (const char* type : {"personal", "work", "coding", "email", "other"}) {
    requests.push_back(headless_request(
        id++, "save_type_apps", {{"typeId", type}, {"appNames", {std::string("app-") + type}}}));
  }
  for (const Style& builtin : builtin_styles()) {
    nlohmann::json style = nlohmann::json::parse(to_json(builtin).dump());
    // The tagline contains the style's own id, so a lost change and one written to the wrong style
    // both show up. Each save reuses a built-in id and therefore never meets the limit per type.
    style["tagline"] = "changed " + builtin.id;
    requests.push_back(headless_request(id++, "save_style", {{"style", style}}));
  }
  // All changes go out in a single batch, five to the file of type apps and one per built-in style
  // to the styles file.
  const Batch batch = run_batch(requests);
  for (int i = 1; i < id; ++i) EXPECT_EQ(batch.ok(i), nullptr) << i;
  const nlohmann::json apps = nlohmann::json::parse(*read_file(styles_dir() / "type_apps.json"));
  EXPECT_EQ(apps.size(), 5u);
  // A save that wrote back a list read before another save would leave that other style with its
  // old tagline.
  for (const nlohmann::json& style : nlohmann::json::parse(*read_file(styles_file()))) {
    EXPECT_EQ(style["tagline"], "changed " + style["id"].get<std::string>());
  }
}

}  // namespace
}  // namespace murmurpad::styles
