/*
 * Saves provider records through the real config store and checks the JSON file each one leaves in
 * the polishing directory. The file is compared byte for byte with a golden file, searched for a
 * single member, or loaded back and compared as a record. Other tests look at what surrounds the
 * write: file mode, leftover files, refused ids, the reported cause of a failure and the log
 * lines, which must not hold the key. Paths and file helpers come from the PolishTest fixture, so
 * a save has to come before the read that checks it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "log/log.hpp"
#include "polish/provider_config_store.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

// Golden files are found below MURMURPAD_SOURCE_DIR, or below the working directory when the
// variable is unset. A missing file is recorded as a failure without ending the test, so the
// caller still runs its own comparison.
std::string golden(std::string_view name) {
  const char* source_dir = std::getenv("MURMURPAD_SOURCE_DIR");
  const fs::path path = fs::path(source_dir ? source_dir : ".") / "tests/polish/golden" / name;
  auto text = testing::read_file(path);
  EXPECT_TRUE(text.has_value()) << "missing golden file " << path;
  return text.value_or("");
}

SchemaProtocol responses_protocol() {
  return {.api_style = ApiStyle::kResponses,
          .response_protocol = ResponseProtocol::kJsonSchema,
          .token_param = TokenParam::kMaxOutputTokens,
          .streaming = true};
}

// The custom lists hold untidy entries: blanks around a name, the same name twice, an empty entry
// and a trailing newline. Tests that read the record back must therefore expect the normalised
// lists and not these.
AiPolishingProviderConfig tested_gemini() {
  const std::string endpoint =
      "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions";
  // Designated initializers must follow the order in which the members are declared, so a new
  // member has to be put in at its declared place.
  return {
      .provider = "gemini",
      .display_name = "My Gemini",
      .endpoint = endpoint,
      .api_key = "AIza-test-key",
      .model = "gemini-2.5-flash",
      .reasoning_effort = "low",
      .temperature = 0.7F,
      .schema_protocol = responses_protocol(),
      .schema_mode = ResponseProtocol::kJsonSchema,
      .supports_json_schema = true,
      .supports_streaming = true,
      .supports_audio = true,
      .last_test = AiPolishingTestResult{.success = true,
                                         .supports_json_schema = true,
                                         .supports_streaming = true,
                                         .supports_audio = true,
                                         .message = "Connection OK",
                                         .tested_at = 1735689600,
                                         .schema_protocol = responses_protocol(),
                                         .schema_mode = ResponseProtocol::kJsonSchema,
                                         .provider = "gemini",
                                         .endpoint = endpoint,
                                         .model = "gemini-2.5-flash",
                                         .tokens_per_second = 182.5},
      .model_tps = {{"gemini-2.5-pro", 41.25}, {"gemini-2.5-flash", 182.5}},
      .custom_models = {" gemini-2.5-pro ", "gemini-2.5-pro", "", "gemini-2.5-flash-lite"},
      .custom_endpoints = {"https://proxy.example/v1/chat/completions\n"},
  };
}

using ProviderConfigWriterTest = PolishTest;

TEST_F(ProviderConfigWriterTest, RecordWithNothingOptionalWritesOnlyTheAlwaysPresentMembers) {
  // The id names the file trimmed and lower-cased; the member keeps what the caller gave.
  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = " OpenAI "}));

  EXPECT_EQ(read(provider_file("openai")), golden("minimal_provider_config.json"));
  // The id was given with blanks around it. A file name starting with a blank would mean it was
  // used untrimmed.
  EXPECT_EQ(count_files_starting(polishing_dir(), " "), 0);
}

TEST_F(ProviderConfigWriterTest, TestedRecordWritesEveryMemberInItsOrderWithShortestFloats) {
  // The comparison covers member order, layout and number text. The temperature 0.7F widened to
  // double is about 0.699999988, so a writer that formats it as a double would give other digits
  // than one that formats the float.
  ASSERT_TRUE(save_ai_polishing_provider_config(tested_gemini()));

  EXPECT_EQ(read(provider_file("gemini")), golden("tested_provider_config.json"));
}

// The schema mode is unset both in the record and in its last test, which puts the two ways of
// writing an absent value into one file. The custom models are all blank, so nothing of that list
// is left after trimming.
TEST_F(ProviderConfigWriterTest, AbsentTestModeIsNullInsideLastTestButLeftOutAtTheTop) {
  // An infinite temperature is written as the largest float, which reads back; NaN stays null.
  AiPolishingProviderConfig config{
      .provider = "deepseek",
      .endpoint = "https://api.deepseek.com/v1/chat/completions",
      .api_key = "",  // present, though empty
      .model = "deepseek-chat",
      .temperature = std::numeric_limits<float>::infinity(),
      .last_test = AiPolishingTestResult{.message = "HTTP 401", .tested_at = 1700000000},
      .model_tps = {{"deepseek-chat", std::nan("")}},
      .custom_models = {"  ", ""},
  };
  ASSERT_TRUE(save_ai_polishing_provider_config(config));

  EXPECT_EQ(read(provider_file("deepseek")), golden("failed_test_provider_config.json"));
}

TEST_F(ProviderConfigWriterTest, WrittenRecordReadsBackAsItWasNormalised) {
  ASSERT_TRUE(save_ai_polishing_provider_config(tested_gemini()));

  auto loaded = load_ai_polishing_provider_config("gemini");
  ASSERT_TRUE(loaded) << loaded.error();
  // Only the two custom lists differ from what was saved. Every other member that the record's
  // equality compares, the float temperature and measured speeds among them, must come through the
  // file unchanged.
  AiPolishingProviderConfig expected = tested_gemini();
  // Four entries become two: " gemini-2.5-pro " trims to the same text as the second entry, so one
  // of them goes, and the empty one is dropped. The order of first appearance is kept.
  expected.custom_models = {"gemini-2.5-pro", "gemini-2.5-flash-lite"};
  expected.custom_endpoints = {"https://proxy.example/v1/chat/completions"};
  EXPECT_EQ(*loaded, expected);
}

TEST_F(ProviderConfigWriterTest, EmptyDisplayNameIsThePresetNameOrTheIdWithoutOne) {
  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "custom"}));
  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "acme"}));

  // The search takes in the quotes and the single space after the colon, so it depends on the
  // layout of the JSON as well as on the name.
  EXPECT_NE(read(provider_file("custom")).find(R"("display_name": "自定义 / Custom")"),
            std::string::npos);
  EXPECT_NE(read(provider_file("acme")).find(R"("display_name": "acme")"), std::string::npos);
}

TEST_F(ProviderConfigWriterTest, FileHoldingTheKeyIsReplacedWholeAndStaysPrivate) {
  put(provider_file("groq"), "an older, longer and world-readable content of the file");
  // Starting from 0644 shows that the mode of the old file is not carried over to the new one,
  // which must end up as 0600.
  fs::permissions(provider_file("groq"), fs::perms(0644));

  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "groq", .api_key = "gsk_1"}));

  EXPECT_EQ(mode_of(provider_file("groq")), 0600);
  auto loaded = load_ai_polishing_provider_config("groq");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->api_key, "gsk_1");
  // No temporary file is left beside it.
  EXPECT_EQ(count_files_starting(polishing_dir(), "."), 0);
}

TEST_F(ProviderConfigWriterTest, FailedWriteIsReportedWithItsCause) {
  // A directory stands where the new file has to be renamed to.
  fs::create_directories(provider_file("kimi") / "blocker");

  // A file cannot be renamed over a directory, so the write fails at its last step and the error
  // has to reach the caller.
  auto saved = save_ai_polishing_provider_config({.provider = "kimi", .api_key = "new"});

  ASSERT_FALSE(saved);
  // Only the start is fixed, because the text after it is the cause and may differ between
  // systems.
  EXPECT_TRUE(saved.error().starts_with("Failed to write AI polishing provider config: "))
      << saved.error();
  // The directory in the way must survive: a failed save may not clear the target to make room.
  EXPECT_TRUE(fs::exists(provider_file("kimi") / "blocker"));
}

TEST_F(ProviderConfigWriterTest, IdThatIsNotAPlainNameIsRefusedBeforeAnythingIsWritten) {
  // Each id is tried for saving and for loading, since both turn it into a file name. The list
  // covers path separators of both kinds, dots, blank ids and a letter outside ASCII.
  for (std::string_view id : {"../outside", "a/b", "..", "a.b", "", "   ", "a\\b", "näme"}) {
    auto saved = save_ai_polishing_provider_config({.provider = std::string(id), .api_key = "k"});
    EXPECT_FALSE(saved) << "id '" << id << "' was accepted";
    auto loaded = load_ai_polishing_provider_config(id);
    EXPECT_FALSE(loaded) << "id '" << id << "' was read";
  }
  // This is where "../outside" would land if it were simply joined to the polishing directory.
  EXPECT_FALSE(fs::exists(config_dir() / "outside.json"));
  EXPECT_FALSE(fs::exists(polishing_dir() / "a"));
  EXPECT_EQ(count_files_starting(polishing_dir(), ""), 0);
}

TEST_F(ProviderConfigWriterTest, KeyAppearsInNoLogRecord) {
  const std::string key = "sk-live-0123456789abcdef";
  log::ScopedCapture capture;

  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "openai", .api_key = key}));
  ASSERT_TRUE(load_ai_polishing_provider_config("openai"));

  // Proves that the capture really saw the save. Without it the loop below would also pass on an
  // empty list of records.
  ASSERT_TRUE(capture.contains(log::Level::info, "After processing - api_key_present: true"));
  for (const log::Record& record : capture.records()) {
    // Searching for the start of the key also finds a shortened copy of it, which a search for the
    // whole key would miss.
    EXPECT_EQ(record.message.find("sk-live"), std::string::npos) << record.message;
    for (const log::Field& field : record.fields) {
      EXPECT_EQ(field.value.find("sk-live"), std::string::npos) << field.key;
    }
  }
}

// A change of one setting goes through the same writer as a whole record, with its lines.
TEST_F(ProviderConfigWriterTest, AnUpdateIsWrittenAndLoggedAsEverySave) {
  // Saved before the capture begins, so the lines collected below come from the update alone.
  ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "openai", .api_key = "sk-a"}));
  log::ScopedCapture capture;
  ASSERT_TRUE(update_ai_polishing_provider_config(
      "openai", [](AiPolishingProviderConfig& config) { config.model = "gpt-4o-mini"; }));
  std::vector<std::string> lines;
  for (const log::Record& record : capture.records()) {
    // A record is added once for each mark it contains. Each of the four expected lines contains
    // exactly one, so none is listed twice.
    for (std::string_view mark :
         {"[save_ai_polishing_provider_config]", "After processing", "Config saved successfully"}) {
      if (record.message.find(mark) != std::string::npos) lines.push_back(record.message);
    }
  }
  // The update touches only the model, yet the third line reports a key as present: the stored
  // record was loaded and written back whole.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "📝 [save_ai_polishing_provider_config] persisting provider config",
                       "📦 [save_ai_polishing_provider_config] normalized config before writing",
                       "   After processing - api_key_present: true",
                       "   ✅ Config saved successfully to " + provider_file("openai").string()}));
  EXPECT_EQ(load_ai_polishing_provider_config("openai")->model, "gpt-4o-mini");
}

}  // namespace
}  // namespace murmurpad::polish
