/*
 * Covers loading a provider's stored configuration: what comes from the file, what the provider's
 * preset fills in and what happens to a file that cannot be used. A missing file simply yields the
 * preset. Unusable content yields the preset as well, but the file is first renamed so that its
 * key survives a later save. Only a failure to read the file at all reaches the caller as an
 * error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "polish/provider_config_store.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

namespace fs = std::filesystem;

using ProviderConfigReaderTest = PolishTest;

// A valid record that the unusable cases spoil in one respect each. They insert text at index 1,
// just after the opening brace, which is why every inserted member ends with a comma.
constexpr std::string_view kStoredDeepseek = R"({
  "provider": "deepseek",
  "endpoint": "https://gateway.example/v1/chat/completions",
  "api_key": "sk-stored",
  "model": "deepseek-reasoner"
})";

TEST_F(ProviderConfigReaderTest, MissingFileGivesThePresetOfTheProvider) {
  auto kimi = load_ai_polishing_provider_config("kimi");
  ASSERT_TRUE(kimi) << kimi.error();
  // Comparing whole records also proves that the members not named here, such as the key, keep
  // their defaults.
  EXPECT_EQ(*kimi, (AiPolishingProviderConfig{
                       .provider = "kimi",
                       .display_name = "Kimi / Moonshot",
                       .endpoint = "https://api.moonshot.cn/v1/chat/completions",
                       .model = "kimi-k2-0905-preview",
                   }));

  // Without a preset: the id as its name, Groq's endpoint and model.
  auto acme = load_ai_polishing_provider_config("acme");
  ASSERT_TRUE(acme);
  EXPECT_EQ(acme->display_name, "acme");
  EXPECT_EQ(acme->endpoint, "https://api.groq.com/openai/v1/chat/completions");
  EXPECT_EQ(acme->model, "moonshotai/kimi-k2-instruct-0905");

  // Unlike an unknown id, "custom" has a preset of its own and does not fall back to Groq's
  // endpoint.
  auto custom = load_ai_polishing_provider_config("custom");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->endpoint, "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(custom->model, "gpt-4.1-mini");
}

TEST_F(ProviderConfigReaderTest, PresetHostFollowsItsBaseUrlOverride) {
  // The override replaces scheme, host and port, while the path of the preset is kept.
  testing::ScopedEnv override("MURMURPAD_OLLAMA_BASE_URL", "http://127.0.0.1:18080");
  auto ollama = load_ai_polishing_provider_config("ollama");
  ASSERT_TRUE(ollama);
  EXPECT_EQ(ollama->endpoint, "http://127.0.0.1:18080/v1/chat/completions");
}

TEST_F(ProviderConfigReaderTest, StoredRecordIsReadUnderTheNormalisedIdAndAdjusted) {
  // The record names another provider than its file does. The id asked for wins, and the empty
  // display name is filled from the preset.
  put(provider_file("groq"), R"({
    "provider": "openai",
    "display_name": "",
    "endpoint": "https://api.groq.com/openai/v1/chat/completions",
    "model": "m",
    "temperature": 0,
    "custom_models": [" a ", "a", "", "b", "A"],
    "unknown_member": {"kept": "out"}
  })");

  // The id is trimmed and put in lower case before the file name is formed, so this finds the
  // record of "groq".
  auto loaded = load_ai_polishing_provider_config("  GROQ ");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->provider, "groq");
  EXPECT_EQ(loaded->display_name, "Groq (Default)");
  EXPECT_EQ(loaded->temperature, 0.0F);
  // Entries are trimmed, blank ones dropped and repeats removed in order of first appearance. The
  // comparison is case-sensitive, so "a" and "A" both stay.
  EXPECT_EQ(loaded->custom_models, (std::vector<std::string>{"a", "b", "A"}));
  EXPECT_FALSE(loaded->api_key.has_value());
}

TEST_F(ProviderConfigReaderTest, MembersLeftOutOrNullTakeTheirDefaults) {
  // Null is as good as absent for these members. It is not so for the display name, where null
  // makes the file unusable in the test below.
  put(provider_file("deepseek"), R"({
    "provider": "deepseek", "endpoint": "e", "model": "m",
    "api_key": null, "reasoning_effort": null, "schema_protocol": null, "schema_mode": null,
    "last_test": null
  })");

  auto loaded = load_ai_polishing_provider_config("deepseek");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(
      *loaded,
      (AiPolishingProviderConfig{
          .provider = "deepseek", .display_name = "DeepSeek", .endpoint = "e", .model = "m"}));
}

// Each of these makes the whole file unusable: the preset comes back, and the file is kept aside
// under another name so that the next save cannot destroy the key it holds.
TEST_F(ProviderConfigReaderTest, UnusableFileGivesThePresetAndIsSetAside) {
  // The first three records each lack one required member. Most of the others start from the valid
  // record, so the single addition is what makes them fail.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"no endpoint", R"({"provider": "deepseek", "api_key": "sk-stored", "model": "m"})"},
      {"no model", R"({"provider": "deepseek", "api_key": "sk-stored", "endpoint": "e"})"},
      {"no provider", R"({"endpoint": "e", "api_key": "sk-stored", "model": "m"})"},
      {"unknown mode", std::string(kStoredDeepseek).insert(1, R"("schema_mode": "xml",)")},
      {"protocol without streaming",
       std::string(kStoredDeepseek).insert(1, R"("schema_protocol": {"api_style": "responses",
               "response_protocol": "none", "token_param": "max_tokens"},)")},
      {"repeated key", std::string(kStoredDeepseek).insert(1, R"("model": "other",)")},
      {"null display name", std::string(kStoredDeepseek).insert(1, R"("display_name": null,)")},
      {"text temperature", std::string(kStoredDeepseek).insert(1, R"("temperature": "0.5",)")},
      {"not an object", R"("deepseek")"},
      {"trailing text", std::string(kStoredDeepseek) + " x"},
      {"not UTF-8", "{\"provider\": \"deep\xff\xfe\", \"endpoint\": \"e\", \"model\": \"m\"}"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    put(provider_file("deepseek"), content);
    // Created anew for each case, so a message logged for an earlier one cannot satisfy the check.
    log::ScopedCapture capture;

    auto loaded = load_ai_polishing_provider_config("deepseek");

    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, default_provider_config("deepseek"));
    EXPECT_FALSE(fs::exists(provider_file("deepseek")));
    EXPECT_EQ(count_files_starting(polishing_dir(), "deepseek.json.invalid-"), 1);
    // Bytes that are not UTF-8 are reported as a warning, and the other faults as a parse error.
    // Either one will do here.
    EXPECT_TRUE(capture.contains(log::Level::error, "failed to parse provider JSON content") ||
                capture.contains(log::Level::warn,
                                 "AI polishing provider config is not valid UTF-8; ignoring and "
                                 "using defaults"));
    for (const auto& entry : fs::directory_iterator(polishing_dir())) {
      if (entry.path().filename().string().starts_with("deepseek.json.invalid-")) {
        // The file set aside must hold the original content byte for byte.
        EXPECT_EQ(read(entry.path()), content);
        // Removed so that the next case again finds exactly one such file.
        fs::remove(entry.path());
      }
    }
  }
}

TEST_F(ProviderConfigReaderTest, StoredRecordSurvivesASaveOfTheDefaultsAfterAFaultyRead) {
  // Endpoint and model are absent, so the record is rejected although its key is intact.
  put(provider_file("deepseek"), R"({"provider": "deepseek", "api_key": "sk-stored"})");

  auto loaded = load_ai_polishing_provider_config("deepseek");
  ASSERT_TRUE(loaded);
  // Writes the preset under the original name. Had the faulty file not been renamed on loading,
  // this save would overwrite the only copy of the key.
  ASSERT_TRUE(save_ai_polishing_provider_config(*loaded));

  // Has to hold before the loop, which would check nothing if no such file existed.
  ASSERT_EQ(count_files_starting(polishing_dir(), "deepseek.json.invalid-"), 1);
  for (const auto& entry : fs::directory_iterator(polishing_dir())) {
    if (entry.path().filename().string().starts_with("deepseek.json.invalid-")) {
      EXPECT_NE(read(entry.path()).find("sk-stored"), std::string::npos);
    }
  }
}

TEST_F(ProviderConfigReaderTest, FileThatCannotBeReadIsAnError) {
  // A directory under the file's name exists but cannot be read as a file. Returning the preset
  // here would hide that a record may be there.
  fs::create_directories(provider_file("openai"));

  auto loaded = load_ai_polishing_provider_config("openai");

  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read AI polishing provider config: "))
      << loaded.error();
}

}  // namespace
}  // namespace murmurpad::polish
