// The transcription provider and model, the provider languages, the Volcano Engine variant and
// the shortcut, through the headless back end.
#include <gtest/gtest.h>

#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using ProviderCommands = ConfigHeadless;

TEST_F(ProviderCommands, SwitchingStoresTheProviderAndTellsTheMainWindow) {
  const HeadlessSession switched = run({headless_request(
      1, "save_api_provider", {{"provider", "mistral"}, {"skipLocalPrepareEvent", nullptr}})});
  EXPECT_EQ(answer(switched, 1)["ok"], "API provider saved successfully");
  EXPECT_EQ(file("api_provider.txt"), "mistral");
  EXPECT_EQ(file("current_provider.txt"), "mistral");
  EXPECT_EQ(mode("api_provider.txt"), 0600U);
  EXPECT_EQ(mode("current_provider.txt"), 0600U);
  const std::vector<json> announced = events(switched);
  ASSERT_EQ(announced.size(), 1U);
  EXPECT_EQ(announced[0].dump(),
            R"({"event":"provider-changed","payload":{"provider":"mistral","skipLocalPrepare":false}})");

  // Registry ids are exact: the capitalised name is refused before anything is written.
  const HeadlessSession refused = run({headless_request(1, "save_api_provider", {{"provider", "Groq"}})});
  EXPECT_EQ(answer(refused, 1)["err"], "Unknown provider: Groq");
  EXPECT_TRUE(events(refused).empty());
  EXPECT_EQ(file("api_provider.txt"), "mistral");

  EXPECT_EQ(call("save_model", {{"model", " voxtral-small-latest "}})["ok"], "Model saved successfully");
  EXPECT_EQ(file("mistral_model.txt"), "voxtral-small-latest");
  EXPECT_EQ(call("save_model", {{"model", " \t"}})["err"], "Model name cannot be empty");

  const HeadlessSession read = run({
      headless_request(1, "get_provider_saved_model", {{"provider", "MISTRAL"}}),
      headless_request(2, "get_api_provider"),
      headless_request(4, "get_provider_saved_model", {{"provider", "whisper"}}),
      headless_request(5, "get_provider_saved_model", {{"provider", "Groq"}}),
      headless_request(6, "get_available_models_for_provider", {{"provider", "Groq"}}),
      headless_request(7, "get_available_models_for_provider", {{"provider", "mistral"}}),
  });
  EXPECT_EQ(answer(read, 1)["ok"], "voxtral-small-latest");
  EXPECT_EQ(answer(read, 2)["ok"], "mistral");
  EXPECT_EQ(answer(read, 4)["err"], "Unknown provider: whisper");
  EXPECT_EQ(answer(read, 5)["ok"], "whisper-large-v3");
  EXPECT_EQ(answer(read, 6)["err"], "Unknown provider: Groq");
  EXPECT_EQ(answer(read, 7)["ok"], json({"voxtral-mini-latest", "voxtral-small-latest"}));
}

TEST_F(ProviderCommands, SavedModelIsReadFromTheParsedProvidersFile) {
  write_file(settings("soniox_model.txt"), " realtime\n");
  write_file(settings("local_model.txt"), "paraformer-zh");
  const HeadlessSession read = run({
      headless_request(1, "get_provider_saved_model", {{"provider", "SONIOX"}}),
      headless_request(2, "get_provider_saved_model", {{"provider", "local-models"}}),
      headless_request(3, "get_provider_saved_model", {{"provider", "elevenlabs"}}),
  });
  EXPECT_EQ(answer(read, 1)["ok"], "realtime");
  EXPECT_EQ(answer(read, 2)["ok"], "paraformer-zh");
  EXPECT_EQ(answer(read, 3)["ok"], "scribe_v1");
}

TEST_F(ProviderCommands, LocalProviderAnnouncesTheSkipFlagAndPreloadsAnyway) {
  const HeadlessSession switched = run({headless_request(
      1, "save_api_provider", {{"provider", "local"}, {"skipLocalPrepareEvent", true}})});
  EXPECT_EQ(answer(switched, 1)["ok"], "API provider saved successfully");
  ASSERT_EQ(events(switched).size(), 1U);
  EXPECT_EQ(events(switched)[0]["payload"]["skipLocalPrepare"], true);
  EXPECT_NE(switched.stderr_text.find("[PROVIDER_SWITCH] Preloading local transcription model"),
            std::string::npos);

  // The local model switch names the model it leaves; the same name again only preloads.
  const HeadlessSession first = run({headless_request(1, "save_model", {{"model", "paraformer-en"}})});
  EXPECT_NE(first.stderr_text.find("Releasing runtime for previous local model 'sensevoice-small' "
                                   "before switching to 'paraformer-en'"),
            std::string::npos);
  const HeadlessSession again = run({headless_request(1, "save_model", {{"model", "paraformer-en"}})});
  EXPECT_EQ(again.stderr_text.find("Releasing runtime"), std::string::npos);
  EXPECT_NE(again.stderr_text.find("[MODEL_SWITCH] Preloading"), std::string::npos);
}

TEST_F(ProviderCommands, LanguageListsOfEachProvider) {
  const HeadlessSession read = run({
      headless_request(1, "get_provider_language_options", {{"provider", "assemblyai"}}),
      headless_request(2, "get_provider_language_options", {{"provider", "QWEN"}}),
      headless_request(3, "get_provider_language_options", {{"provider", "sensevoice"}}),
      headless_request(4, "get_provider_language_options", {{"provider", "whisper"}}),
      headless_request(5, "get_provider_language_options", {{"provider", "groq"}}),
      headless_request(6, "get_supported_languages_for_provider", {{"provider", nullptr}}),
      headless_request(7, "get_supported_languages_for_provider", {{"provider", "Groq"}}),
      headless_request(8, "get_supported_languages_for_provider", {{"provider", "volcanoengine"}}),
  });
  EXPECT_EQ(answer(read, 1)["ok"], json::parse(R"([["auto","🌐 Auto Detect"]])"));
  ASSERT_EQ(answer(read, 2)["ok"].size(), 12U);
  EXPECT_EQ(answer(read, 2)["ok"][1], json({"zh-Hans", "🇨🇳 中文 (简体)"}));
  EXPECT_EQ(answer(read, 3)["ok"][2], json({"zh-Hant", "🀄 中文 (繁體)"}));
  EXPECT_EQ(answer(read, 3)["ok"][3], json({"yue", "粤语"}));
  EXPECT_EQ(answer(read, 4)["err"], "Invalid provider: whisper");
  const json full = answer(read, 5)["ok"];
  ASSERT_EQ(full.size(), 101U);
  EXPECT_EQ(full[22], json({"he", "עברית"}));
  EXPECT_EQ(full[28], json({"ta", "🇮🇳 தமிழ்"}));
  EXPECT_EQ(full[100], json({"be", "Беларуская"}));
  EXPECT_EQ(answer(read, 6)["ok"], json({"auto"}));
  EXPECT_EQ(answer(read, 7)["err"], "Unknown provider: Groq");
  const json volcano = answer(read, 8)["ok"];
  EXPECT_EQ(volcano.front(), "zh-Hans");
  EXPECT_EQ(std::count(volcano.begin(), volcano.end(), json("auto")), 0);
}

TEST_F(ProviderCommands, VolcanoVariantIsAlwaysStandard) {
  const HeadlessSession refused = run({
      headless_request(1, "save_volcanoengine_variant", {{"variant", " standard"}}),
      headless_request(2, "save_volcanoengine_variant", {{"variant", "BigModel"}}),
      headless_request(3, "save_volcanoengine_variant", {{"variant", ""}}),
  });
  EXPECT_EQ(answer(refused, 1)["err"], "Invalid Volcengine variant:  standard");
  EXPECT_EQ(answer(refused, 2)["err"], "Invalid Volcengine variant: bigmodel");
  EXPECT_EQ(answer(refused, 3)["err"], "Invalid Volcengine variant: ");
  EXPECT_EQ(file("volcanoengine_variant.txt"), "<missing>");

  const HeadlessSession saved = run({
      headless_request(1, "save_volcanoengine_variant", {{"variant", "Flash"}}),
      headless_request(2, "save_volcanoengine_variant", {{"variant", "STANDARD"}}),
  });
  EXPECT_EQ(answer(saved, 1)["ok"], "Volcengine variant saved");
  EXPECT_EQ(answer(saved, 2)["ok"], "Volcengine variant saved");
  EXPECT_EQ(file("volcanoengine_variant.txt"), "standard");
  EXPECT_NE(saved.stderr_text.find("Variant 'Flash' requested but Flash is deprecated"), std::string::npos);
  EXPECT_EQ(saved.stderr_text.find("Variant 'STANDARD'"), std::string::npos);

  write_file(settings("volcanoengine_variant.txt"), "turbo");
  EXPECT_EQ(call("get_volcanoengine_variant")["ok"], "standard");
}

}  // namespace
}  // namespace murmurpad::testing
