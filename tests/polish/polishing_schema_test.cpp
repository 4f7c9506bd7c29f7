/*
 * Checks which request protocol the polishing code settles on for a provider and endpoint. Each
 * table case saves one provider record through the config store and then asks the resolver about
 * it, so the answer depends on what was stored and not on objects passed in memory. The cases fix
 * an order of precedence: a stored protocol comes first, then the stored mode, then the last test,
 * which counts only if it succeeded for the same provider and endpoint. The remaining tests cover
 * the log line for a dropped protocol, records that cannot be read and the matching of the Gemini
 * provider id.
 */
#include "polish/polishing_schema.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "polish/provider_config_store.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

const std::string kEndpoint = "https://api.groq.com/openai/v1/chat/completions";

const SchemaProtocol kResponses{.api_style = ApiStyle::kResponses,
                                .response_protocol = ResponseProtocol::kJsonSchema,
                                .token_param = TokenParam::kMaxOutputTokens,
                                .streaming = true};
// A protocol that asks for no response format is still a full answer: the cases expect it back
// unchanged, not an empty result.
const SchemaProtocol kPlainChat{.api_style = ApiStyle::kChatCompletions,
                                .response_protocol = ResponseProtocol::kNone,
                                .token_param = TokenParam::kMaxTokens,
                                .streaming = false};
// The resolver is never expected to return this one. A bare JSON object protocol counts as absent,
// whether it comes from the stored record or from the last test.
const SchemaProtocol kJsonObject{.api_style = ApiStyle::kChatCompletions,
                                 .response_protocol = ResponseProtocol::kJsonObject,
                                 .token_param = TokenParam::kMaxTokens,
                                 .streaming = true};

// A successful test of groq at kEndpoint that recorded no protocol of its own.
AiPolishingTestResult passed_test() {
  return {.success = true, .message = "OK", .provider = "groq", .endpoint = kEndpoint};
}

// Edits a fresh copy, so each case states only where it departs from a passing test and cannot
// affect the others.
template <class Change>
AiPolishingTestResult passed_test(Change change) {
  AiPolishingTestResult test = passed_test();
  change(test);
  return test;
}

// The stored members and last_test go into the saved record, and the asked ones are the arguments
// of the lookup. The endpoint is an owning string because some cases build it by concatenation,
// and a view of that temporary would dangle.
struct SchemaCase {
  std::string_view name;
  std::optional<SchemaProtocol> stored_protocol;
  std::optional<ResponseProtocol> stored_mode;
  std::optional<AiPolishingTestResult> last_test;
  std::string_view asked_provider;
  std::string asked_endpoint;
  std::optional<SchemaProtocol> expected;
};

using PolishingSchemaTest = PolishTest;

TEST_F(PolishingSchemaTest, ProtocolComesFromTheStoredRecordOrAMatchingSuccessfulTest) {
  const std::optional<SchemaProtocol> none;
  // Expected wherever the record shows that JSON schema works but holds no usable protocol saying
  // how to ask for it.
  const SchemaProtocol fallback = default_json_schema_protocol();
  using T = AiPolishingTestResult;
  const std::vector<SchemaCase> cases = {
      {"stored protocol wins", kResponses, ResponseProtocol::kNone, std::nullopt, "groq", kEndpoint,
       kResponses},
      {"stored protocol asking for no format", kPlainChat, std::nullopt, std::nullopt, "groq",
       kEndpoint, kPlainChat},
      {"stored bare JSON object with schema mode", kJsonObject, ResponseProtocol::kJsonSchema,
       std::nullopt, "groq", kEndpoint, fallback},
      {"stored bare JSON object leaves it to the test", kJsonObject, std::nullopt,
       passed_test([](T& t) { t.schema_protocol = kResponses; }), "groq", kEndpoint, kResponses},
      {"stored bare JSON object and no test", kJsonObject, std::nullopt, std::nullopt, "groq",
       kEndpoint, none},
      {"stored schema mode alone", std::nullopt, ResponseProtocol::kJsonSchema, std::nullopt,
       "groq", kEndpoint, fallback},
      {"stored mode none", std::nullopt, ResponseProtocol::kNone, std::nullopt, "groq", kEndpoint,
       none},
      {"test protocol", std::nullopt, std::nullopt,
       passed_test([](T& t) { t.schema_protocol = kPlainChat; }), "groq", kEndpoint, kPlainChat},
      {"provider case and endpoint spaces", std::nullopt, std::nullopt, passed_test([](T& t) {
         // Both sides are normalised before they are compared: "GROQ" matches " Groq ", and the
         // endpoint matches although the test's copy has leading spaces and a newline and the
         // asked one a trailing space.
         t.schema_protocol = kResponses;
         t.provider = "GROQ";
         t.endpoint = "  " + kEndpoint + "\n";
       }),
       " Groq ", kEndpoint + " ", kResponses},
      {"test of another endpoint", std::nullopt, std::nullopt,
       passed_test([](T& t) { t.schema_protocol = kResponses; }), "groq",
       "https://api.groq.com/openai/v2/chat/completions", none},
      {"test of another provider", std::nullopt, std::nullopt, passed_test([](T& t) {
         // The id begins with "groq", so a comparison by prefix would wrongly accept this test.
         t.schema_protocol = kResponses;
         t.provider = "groqx";
       }),
       "groq", kEndpoint, none},
      {"test without provider", std::nullopt, std::nullopt, passed_test([](T& t) {
         // Schema support alone would yield the fallback, so only the absent provider can explain
         // the empty result. The next case does the same for the endpoint.
         t.supports_json_schema = true;
         t.provider.reset();
       }),
       "groq", kEndpoint, none},
      {"test without endpoint", std::nullopt, std::nullopt, passed_test([](T& t) {
         t.supports_json_schema = true;
         t.endpoint.reset();
       }),
       "groq", kEndpoint, none},
      {"failed test", std::nullopt, std::nullopt, passed_test([](T& t) {
         t.success = false;
         t.schema_protocol = kResponses;
       }),
       "groq", kEndpoint, none},
      {"test found JSON schema support", std::nullopt, std::nullopt,
       passed_test([](T& t) { t.supports_json_schema = true; }), "groq", kEndpoint, fallback},
      {"test mode JSON schema", std::nullopt, std::nullopt,
       passed_test([](T& t) { t.schema_mode = ResponseProtocol::kJsonSchema; }), "groq", kEndpoint,
       fallback},
      {"test bare JSON object protocol", std::nullopt, std::nullopt, passed_test([](T& t) {
         t.schema_protocol = kJsonObject;
         t.schema_mode = ResponseProtocol::kJsonObject;
       }),
       "groq", kEndpoint, none},
      {"test bare JSON object but schema support", std::nullopt, std::nullopt,
       passed_test([](T& t) {
         // The protocol is discarded as a bare JSON object, but the support flag still counts and
         // leads to the fallback.
         t.schema_protocol = kJsonObject;
         t.supports_json_schema = true;
       }),
       "groq", kEndpoint, fallback},
      {"test found nothing", std::nullopt, std::nullopt, passed_test(), "groq", kEndpoint, none},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case saves under the same id, so a save has to replace the whole record. A protocol
    // left over from an earlier case would show up in the later ones that expect none.
    ASSERT_TRUE(save_ai_polishing_provider_config({.provider = "groq",
                                                   .endpoint = kEndpoint,
                                                   .api_key = "gsk_test",
                                                   .schema_protocol = c.stored_protocol,
                                                   .schema_mode = c.stored_mode,
                                                   .last_test = c.last_test}));

    EXPECT_EQ(resolve_polishing_schema_from_last_test(c.asked_provider, c.asked_endpoint),
              c.expected);
  }
}

TEST_F(PolishingSchemaTest, DroppedJsonObjectProtocolIsLogged) {
  ASSERT_TRUE(save_ai_polishing_provider_config(
      {.provider = "groq", .schema_protocol = kJsonObject, .last_test = passed_test()}));
  // Starts after the save, so the message looked for below comes from the lookup.
  log::ScopedCapture capture;

  EXPECT_EQ(resolve_polishing_schema_from_last_test("groq", kEndpoint), std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "JsonObject protocol deprecated, treating as None (please re-test "
                               "API)"));
}

TEST_F(PolishingSchemaTest, RecordThatCannotBeReadGivesNone) {
  // A directory in place of the file makes reading fail although the path exists. The resolver
  // answers with an empty result instead of passing on an error.
  fs::create_directories(provider_file("groq"));
  EXPECT_EQ(resolve_polishing_schema_from_last_test("groq", kEndpoint), std::nullopt);
  // An id containing a path step gets the same empty answer.
  EXPECT_EQ(resolve_polishing_schema_from_last_test("../groq", kEndpoint), std::nullopt);
}

// Case and outer whitespace are ignored, but the rest must match as a whole, so "gemini-pro" is
// refused.
TEST(GeminiProviderTest, RecognisesGeminiInAnyAsciiCaseWithSurroundingSpace) {
  EXPECT_TRUE(is_gemini_provider("gemini"));
  EXPECT_TRUE(is_gemini_provider(" GeMiNi\t"));
  EXPECT_FALSE(is_gemini_provider("gemini-pro"));
  EXPECT_FALSE(is_gemini_provider("openai"));
}

}  // namespace
}  // namespace murmurpad::polish
