/*
 * Checks where a newly saved polishing API key ends up, what it does to the stored test results,
 * and which host a speech provider id stands for. The key tests name an active provider in the
 * global settings, usually store a record for it, save a key and then compare the whole record or
 * the raw file. The provider has to be made active first, because the key is saved without naming
 * one. The host tests vary the id, a region file and an environment variable.
 */
#include "polish/key_sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "polish/active_polishing.hpp"
#include "polish/provider_config_store.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

const SchemaProtocol kTestedProtocol{.api_style = ApiStyle::kChatCompletions,
                                     .response_protocol = ResponseProtocol::kJsonSchema,
                                     .token_param = TokenParam::kMaxTokens,
                                     .streaming = true};

// A provider record that passed its endpoint test with the key "sk-old".
AiPolishingProviderConfig tested_record(std::string provider) {
  // display_name is left unset; a record for "openai" reads back with "OpenAI" there, which is why
  // the tests add it to what they expect.
  return {.provider = std::move(provider),
          .endpoint = "https://gateway.example/v1/chat/completions",
          .api_key = "sk-old",
          .model = "chosen-model",
          .temperature = 0.3F,
          .schema_protocol = kTestedProtocol,
          .schema_mode = ResponseProtocol::kJsonSchema,
          .supports_json_schema = true,
          .supports_streaming = true,
          .supports_audio = true,
          .last_test = AiPolishingTestResult{.success = true, .message = "OK", .tested_at = 42},
          .model_tps = {{"chosen-model", 99.5}},
          .custom_models = {"extra-model"}};
}

class KeySyncTest : public PolishTest {
 protected:
  void make_active(std::string_view provider) {
    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
    ASSERT_TRUE(persist_ai_polishing_settings({.active_provider = std::string(provider)}));
  }
  AiPolishingProviderConfig stored(std::string_view provider) {
    // A failed load is reported here and yields a default record, so the caller can still compare
    // instead of reading an absent value.
    auto loaded = load_ai_polishing_provider_config(provider);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded.value_or(AiPolishingProviderConfig{});
  }
};

TEST_F(KeySyncTest, SameKeyWithSurroundingSpaceKeepsTheTestResults) {
  make_active("openai");
  AiPolishingProviderConfig record = tested_record("openai");
  // Both the stored and the incoming key carry blanks, and different ones. They count as equal
  // because both trim to "sk-old", which is also the form found in the record afterwards.
  record.api_key = " sk-old ";
  ASSERT_TRUE(save_ai_polishing_provider_config(record));

  ASSERT_TRUE(save_active_ai_polishing_api_key("\tsk-old\n"));

  AiPolishingProviderConfig expected = tested_record("openai");
  expected.display_name = "OpenAI";
  EXPECT_EQ(stored("openai"), expected);
}

TEST_F(KeySyncTest, AnotherKeyClearsOnlyTheTestResults) {
  make_active("openai");
  ASSERT_TRUE(save_ai_polishing_provider_config(tested_record("openai")));

  ASSERT_TRUE(save_active_ai_polishing_api_key("  sk-new  "));

  AiPolishingProviderConfig expected = tested_record("openai");
  expected.display_name = "OpenAI";
  expected.api_key = "sk-new";
  // What was learned with the old key no longer holds for the new one. The endpoint, model,
  // temperature, audio flag, speeds and custom models are expected to stay, since the whole record
  // is compared.
  expected.last_test.reset();
  expected.schema_protocol.reset();
  expected.schema_mode.reset();
  expected.supports_json_schema = false;
  expected.supports_streaming = false;
  EXPECT_EQ(stored("openai"), expected);
}

TEST_F(KeySyncTest, FirstKeyOfAProviderStartsFromItsPreset) {
  // The id is written with a capital, yet the record is expected under "kimi", so the case of the
  // active id must not matter. No record exists beforehand.
  make_active("Kimi");

  ASSERT_TRUE(save_active_ai_polishing_api_key("sk-kimi"));

  AiPolishingProviderConfig expected = default_provider_config("kimi");
  expected.api_key = "sk-kimi";
  EXPECT_EQ(stored("kimi"), expected);
  // The file holds a secret, so only its owner may read or write it.
  EXPECT_EQ(mode_of(provider_file("kimi")), 0600);
}

TEST_F(KeySyncTest, BlankKeyIsRefusedAndChangesNothing) {
  make_active("openai");
  ASSERT_TRUE(save_ai_polishing_provider_config(tested_record("openai")));
  // Raw bytes are compared, which would also show a rewrite that changed only the layout.
  const std::string before = read(provider_file("openai"));

  // U+3000 is the ideographic space, so trimming has to know more than the ASCII blanks.
  auto saved = save_active_ai_polishing_api_key(" \t\n\u3000");

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "AI polishing API key cannot be empty");
  EXPECT_EQ(read(provider_file("openai")), before);
}

TEST_F(KeySyncTest, UnreadableGlobalSettingsSendTheKeyToGroq) {
  // A directory in place of the file makes the path exist but impossible to read as settings. The
  // key is still saved, under "groq".
  fs::create_directories(polishing_dir() / "settings.json");

  ASSERT_TRUE(save_active_ai_polishing_api_key("gsk_fallback"));

  EXPECT_EQ(stored("groq").api_key, "gsk_fallback");
}

TEST_F(KeySyncTest, ProviderRecordThatCannotBeReadIsAnError) {
  make_active("deepseek");
  // The same trick on the provider's own record gives an error instead. A missing record starts
  // from the preset, but one that exists and cannot be read must not be replaced by it.
  fs::create_directories(provider_file("deepseek"));

  auto saved = save_active_ai_polishing_api_key("sk-1");

  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to read AI polishing provider config: "))
      << saved.error();
}

using TranscriptionHostTest = PolishTest;

// Ids match whatever their case. The result is empty for an unknown or blank id, and also for
// "soniox" and "assemblyai".
TEST_F(TranscriptionHostTest, HostOfEachSpeechProvider) {
  EXPECT_EQ(transcription_provider_host("groq"), "api.groq.com");
  EXPECT_EQ(transcription_provider_host("GROQ"), "api.groq.com");
  EXPECT_EQ(transcription_provider_host("mistral"), "api.mistral.ai");
  EXPECT_EQ(transcription_provider_host("soniox"), std::nullopt);
  EXPECT_EQ(transcription_provider_host("assemblyai"), std::nullopt);
  EXPECT_EQ(transcription_provider_host("not-a-provider"), std::nullopt);
  EXPECT_EQ(transcription_provider_host(""), std::nullopt);
}

TEST_F(TranscriptionHostTest, QwenFollowsTheStoredRegionElseTheMainland) {
  EXPECT_EQ(transcription_provider_host("qwen"), "dashscope.aliyuncs.com");

  // The address is trimmed and reduced to its host in lower case; scheme and path are dropped.
  put(config_dir() / "qwen_base_url.txt", " https://DashScope-Intl.aliyuncs.com/api/v1 \n");
  EXPECT_EQ(transcription_provider_host("Qwen"), "dashscope-intl.aliyuncs.com");

  // A blank file counts as no stored region, so the mainland host returns.
  put(config_dir() / "qwen_base_url.txt", "  ");
  EXPECT_EQ(transcription_provider_host("qwen"), "dashscope.aliyuncs.com");

  // Text that is not an address gives no host at all, not the mainland one.
  put(config_dir() / "qwen_base_url.txt", "not an address");
  EXPECT_EQ(transcription_provider_host("qwen"), std::nullopt);
}

TEST_F(TranscriptionHostTest, HostFollowsTheBaseUrlOverride) {
  // The port is not part of the host, so 18081 is missing from the result.
  testing::ScopedEnv override("MURMURPAD_GROQ_BASE_URL", "http://127.0.0.1:18081");
  EXPECT_EQ(transcription_provider_host("groq"), "127.0.0.1");
}

}  // namespace
}  // namespace murmurpad::polish
