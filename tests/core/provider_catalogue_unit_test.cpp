/*
 * Checks the fixed tables of speech providers: their identifiers, their models and the languages
 * they accept. Parsing a name is lenient about case and knows some aliases, whereas language codes
 * are compared byte for byte. The identifier and the index of a provider both follow the order of
 * one list of all providers. The expected lists are compared whole, so adding, removing or moving
 * an entry in a table means changing it here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_provider.hpp"
#include "core/languages.hpp"
#include "core/transcription_models.hpp"

namespace murmurpad::core {
namespace {

TEST(ApiProviderTest, ParsesIdentifiersAndOlderNamesIgnoringAsciiCase) {
  struct Case {
    std::string_view text;
    std::optional<ApiProvider> expected;
  };
  // "local-models" and "sensevoice" are further names for the local provider. Case is the only
  // freedom: "local_models" fails over one underscore, and a space or line feed at either end is
  // enough to fail.
  const Case cases[] = {
      {"groq", ApiProvider::Groq},
      {"GROQ", ApiProvider::Groq},
      {"Groq", ApiProvider::Groq},
      {"qwen", ApiProvider::Qwen},
      {"mistral", ApiProvider::Mistral},
      {"AssemblyAI", ApiProvider::AssemblyAI},
      {"volcanoengine", ApiProvider::VolcanoEngine},
      {"ElevenLabs", ApiProvider::ElevenLabs},
      {"soniox", ApiProvider::Soniox},
      {"local", ApiProvider::Local},
      {"local-models", ApiProvider::Local},
      {"LOCAL-Models", ApiProvider::Local},
      {"sensevoice", ApiProvider::Local},
      {"SenseVoice", ApiProvider::Local},
      // No trimming, no near-misses, no fallback.
      {" groq", std::nullopt},
      {"groq\n", std::nullopt},
      {"", std::nullopt},
      {"volcengine", std::nullopt},
      {"eleven_labs", std::nullopt},
      {"local_models", std::nullopt},
      {"openai", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_api_provider(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(ApiProviderTest, IdentifiersAreLowerCaseInTableOrderAndParseBack) {
  const std::vector<std::string_view> expected = {
      "groq", "qwen", "mistral", "assemblyai", "volcanoengine", "elevenlabs", "soniox", "local"};
  // The sizes must agree before the loop, which uses the same position in both lists and would
  // otherwise read past the end of the expected one.
  ASSERT_EQ(kAllApiProviders.size(), expected.size());
  for (std::size_t i = 0; i < kAllApiProviders.size(); ++i) {
    const ApiProvider provider = kAllApiProviders[i];
    // The index is the provider's position in the list, so Groq is 0 and Local is 7. Reordering
    // the list changes these numbers.
    EXPECT_EQ(api_provider_index(provider), i);
    EXPECT_EQ(api_provider_id(provider), expected[i]);
    // Each identifier must lead back to its own provider, so a stored identifier can be read
    // again.
    EXPECT_EQ(parse_api_provider(api_provider_id(provider)), provider);
  }
  EXPECT_EQ(kAllApiProviders.front(), ApiProvider::Groq);
}

TEST(TranscriptionModelsTest, ListsEachProvidersModelsInOrder) {
  using Models = std::vector<std::string>;
  // Vector comparison takes order into account, so the same names in another order fail.
  EXPECT_EQ(provider_models(ApiProvider::Groq),
            (Models{"whisper-large-v3", "whisper-large-v3-turbo", "distil-whisper-large-v3-en"}));
  EXPECT_EQ(provider_models(ApiProvider::Qwen),
            (Models{"qwen3-asr-flash", "qwen3-asr-flash-realtime"}));
  EXPECT_EQ(provider_models(ApiProvider::Mistral),
            (Models{"voxtral-mini-latest", "voxtral-small-latest"}));
  EXPECT_EQ(provider_models(ApiProvider::AssemblyAI), (Models{"universal"}));
  EXPECT_EQ(
      provider_models(ApiProvider::VolcanoEngine),
      (Models{"seedasr-streaming", "seedasr-standard", "bigmodel-streaming", "bigmodel-standard"}));
  EXPECT_EQ(provider_models(ApiProvider::ElevenLabs),
            (Models{"scribe_v1", "scribe_v1_experimental", "scribe_v2_realtime"}));
  EXPECT_EQ(provider_models(ApiProvider::Soniox), (Models{"realtime", "async"}));
  // "whisper-large-v3-turbo" is listed for Groq as well, so a model name alone does not tell which
  // provider it belongs to.
  EXPECT_EQ(
      provider_models(ApiProvider::Local),
      (Models{"sensevoice-small", "whisper-large-v3-turbo", "paraformer-zh", "paraformer-en"}));
}

TEST(TranscriptionModelsTest, EachCallGivesAFreshList) {
  // The list is the caller's own copy: emptying it must leave the next call with all three Groq
  // models.
  std::vector<std::string> first = provider_models(ApiProvider::Groq);
  first.clear();
  EXPECT_EQ(provider_models(ApiProvider::Groq).size(), 3U);
}

TEST(LanguagesTest, SupportIsAnExactByteComparison) {
  struct Case {
    ApiProvider provider;
    std::string_view code;
    bool expected;
  };
  // "zh-Hans" is accepted for Qwen, but "zh-hans" and " zh-Hans" are not, because nothing is
  // folded or trimmed. Groq refuses even "en", since its list holds nothing but "auto", and
  // VolcanoEngine refuses "auto", since its list has specific languages only.
  const Case cases[] = {
      {ApiProvider::Qwen, "zh-Hans", true},        {ApiProvider::Qwen, "zh-hans", false},
      {ApiProvider::Qwen, " zh-Hans", false},      {ApiProvider::Qwen, "zh-Hant", false},
      {ApiProvider::Qwen, "auto", true},           {ApiProvider::Mistral, "hi", true},
      {ApiProvider::Mistral, "ja", false},         {ApiProvider::Mistral, "auto", true},
      {ApiProvider::VolcanoEngine, "auto", false}, {ApiProvider::VolcanoEngine, "fil", true},
      {ApiProvider::VolcanoEngine, "ms", true},    {ApiProvider::Local, "yue", true},
      {ApiProvider::Local, "zh-Hant", true},       {ApiProvider::Local, "de", false},
      {ApiProvider::Groq, "auto", true},           {ApiProvider::Groq, "en", false},
      {ApiProvider::AssemblyAI, "en", false},      {ApiProvider::ElevenLabs, "auto", true},
      {ApiProvider::Soniox, "zh-Hans", false},     {ApiProvider::Soniox, "", false},
  };
  for (const Case& c : cases) {
    // The code is printed in quotes so that an empty one or a leading space shows in the failure
    // text.
    EXPECT_EQ(provider_supports_language(c.provider, c.code), c.expected)
        << api_provider_id(c.provider) << " / '" << c.code << "'";
  }
}

TEST(LanguagesTest, ListsKeepTheirOrderAndSize) {
  using Codes = std::vector<std::string_view>;
  EXPECT_EQ(provider_languages(ApiProvider::Qwen),
            (Codes{"auto", "zh-Hans", "en", "ja", "de", "ko", "ru", "fr", "pt", "ar", "it", "es"}));
  EXPECT_EQ(provider_languages(ApiProvider::Mistral),
            (Codes{"auto", "en", "es", "fr", "pt", "hi", "de", "nl", "it", "ar"}));
  // The only list here without "auto": its 19 entries are all specific languages, so a caller
  // cannot assume that every provider offers detection.
  EXPECT_EQ(provider_languages(ApiProvider::VolcanoEngine),
            (Codes{"zh-Hans", "en", "ja", "ko", "fr", "de", "es", "it", "ru", "pt", "ar", "nl",
                   "pl", "tr", "th", "vi", "id", "fil", "ms"}));
  // Traditional Chinese and Cantonese have entries of their own here, while Qwen's list has
  // neither.
  EXPECT_EQ(provider_languages(ApiProvider::Local),
            (Codes{"auto", "zh-Hans", "zh-Hant", "yue", "en", "ja", "ko"}));
  // These four list no specific language, so a particular code is unsupported for them however
  // common the language is.
  for (ApiProvider provider :
       {ApiProvider::Groq, ApiProvider::AssemblyAI, ApiProvider::ElevenLabs, ApiProvider::Soniox}) {
    EXPECT_EQ(provider_languages(provider), Codes{"auto"}) << api_provider_id(provider);
  }
}

}  // namespace
}  // namespace murmurpad::core
