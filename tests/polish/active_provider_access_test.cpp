/*
 * Checks which API key, endpoint, model, temperature and reasoning effort AI polishing uses for a
 * provider. The first test hands values straight to the effort rule. The others save provider
 * settings and the active provider through the store and then ask the lookup functions, so saving,
 * trimming and falling back are covered together. The Groq key comes from a lookup function passed
 * in by the test, and its value differs from the one in the polishing settings, which shows the
 * source that was used.
 */
#include "polish/active_provider_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "polish/active_polishing.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "polish_fixture.hpp"

namespace murmurpad::polish {
namespace {

TEST(GeminiFlashEffort, OnlyGeminiFlashModelsGetAnEffort) {
  struct Case {
    std::string provider, model;
    std::optional<std::string> configured, sent;
  };
  // An effort is sent only if the provider is gemini, the model is a flash one and the effort is
  // neither "none", blank nor unset. Spaces and letter case do not matter: " Gemini " with "
  // Gemini-2.5-Flash-Lite " and " high " sends "high".
  const std::vector<Case> cases = {
      {"gemini", "gemini-2.5-flash", "low", "low"},
      {" Gemini ", " Gemini-2.5-Flash-Lite ", " high ", "high"},
      {"gemini", "gemini-2.5-pro", "low", std::nullopt},
      {"openai", "gemini-2.5-flash", "low", std::nullopt},
      {"gemini", "gemini-2.5-flash", "none", std::nullopt},
      {"gemini", "gemini-2.5-flash", "  ", std::nullopt},
      {"gemini", "gemini-2.5-flash", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reasoning_effort_for(c.provider, c.model, c.configured), c.sent)
        << c.provider << "/" << c.model;
  }
}

class ActiveProviderAccessTest : public PolishTest {
 protected:
  // Replaces the whole settings with defaults apart from the active provider. A failed ASSERT here
  // or in configure() ends only the helper, not the test that called it.
  void activate(const std::string& provider) {
    AiPolishingSettings settings = default_ai_polishing_settings("Polish.");
    settings.active_provider = provider;
    ASSERT_TRUE(persist_ai_polishing_settings(settings));
  }
  void configure(const std::string& provider, std::optional<std::string> key, std::string endpoint,
                 std::optional<std::string> effort = std::nullopt) {
    AiPolishingProviderConfig config = default_provider_config(provider);
    config.api_key = std::move(key);
    config.endpoint = std::move(endpoint);
    config.reasoning_effort = std::move(effort);
    // Each provider saved here gets the same temperature, so reading 0.3 back does not tell which
    // provider it came from.
    config.temperature = 0.3F;
    ASSERT_TRUE(save_ai_polishing_provider_config(config));
  }

  core::AppState state_ = core::create_app_state(nullptr);
  // Plays the speech side's key lookup, with a key that appears in no polishing settings.
  GroqKeyLookup groq_ = [](const core::AppState&) -> Result<std::string> {
    return std::string("gsk_from_speech");
  };
};

TEST_F(ActiveProviderAccessTest, KeysFollowTheProvider) {
  configure("openai", " sk-openai ", " https://example.test/v1/chat ");
  configure("groq", "gsk_in_polishing_config", "https://elsewhere.test/chat");
  // A key of spaces counts as not set, and an empty endpoint falls back to the provider's default.
  configure("deepseek", "   ", "");
  EXPECT_EQ(resolve_ai_polishing_api_key(state_, "openai", groq_), "sk-openai");
  // Groq takes the key from the lookup even though its polishing settings hold one, and its name
  // matches in any letter case.
  EXPECT_EQ(resolve_ai_polishing_api_key(state_, "GROQ", groq_), "gsk_from_speech");
  // Ollama needs no key: nothing was configured for it, yet the result is an empty key and not an
  // error.
  EXPECT_EQ(resolve_ai_polishing_api_key(state_, "ollama", groq_), "");
  EXPECT_EQ(resolve_ai_polishing_api_key(state_, "deepseek", groq_).error(),
            "AI polishing API key not set");
  EXPECT_EQ(resolve_ai_polishing_endpoint("openai"), "https://example.test/v1/chat");
  EXPECT_EQ(resolve_ai_polishing_endpoint("deepseek"),
            ai_polishing_provider_default_endpoint("deepseek"));
  // A name that would climb out of a folder is an error and gets no default endpoint.
  EXPECT_FALSE(resolve_ai_polishing_endpoint("../escape"));
}

TEST_F(ActiveProviderAccessTest, TheActiveProviderDecides) {
  configure("gemini", "key", "", " low ");
  activate("gemini");
  EXPECT_EQ(active_ai_polishing_api_key(state_, groq_), "key");
  EXPECT_EQ(active_ai_polishing_temperature(), 0.3F);
  EXPECT_EQ(active_ai_polishing_reasoning_effort(), "low");
  // The active provider's effort, whichever Gemini provider is named.
  EXPECT_EQ(gemini_flash_reasoning_effort("gemini", "gemini-2.5-flash"), "low");
  EXPECT_EQ(gemini_flash_reasoning_effort("gemini", "gemini-2.0-pro"), std::nullopt);

  configure("openai", "sk", "");
  activate("openai");
  // No effort was configured for openai, which reads as "none"; that counts as no effort, so the
  // flash model below gets nothing either.
  EXPECT_EQ(active_ai_polishing_reasoning_effort(), "none");
  EXPECT_EQ(gemini_flash_reasoning_effort("gemini", "gemini-2.5-flash"), std::nullopt);
  EXPECT_EQ(active_ai_polishing_model(), ai_polishing_provider_default_model("openai"));
}

TEST_F(ActiveProviderAccessTest, UnreadableSettingsLeaveGroqActive) {
  configure("groq", std::nullopt, "https://groq.example.test/chat");
  configure("openai", "sk", "https://openai.example.test/chat");
  activate("openai");
  // A folder where the settings file belongs cannot be read as one.
  std::filesystem::remove(polishing_dir() / "settings.json");
  std::filesystem::create_directory(polishing_dir() / "settings.json");
  // Makes sure that loading really fails; otherwise the checks below would say nothing about the
  // fallback.
  ASSERT_FALSE(load_ai_polishing_settings());

  // From here on the answers are groq's although openai was made active: its saved endpoint, its
  // default model and the key from the lookup.
  EXPECT_EQ(active_ai_polishing_endpoint(), "https://groq.example.test/chat");
  EXPECT_EQ(active_ai_polishing_model(), ai_polishing_provider_default_model("groq"));
  EXPECT_EQ(active_ai_polishing_api_key(state_, groq_), "gsk_from_speech");
  EXPECT_EQ(active_ai_polishing_temperature(), 0.3F);
  EXPECT_EQ(active_ai_polishing_reasoning_effort(), "none");
}

}  // namespace
}  // namespace murmurpad::polish
