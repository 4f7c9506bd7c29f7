/*
 * Checks where a provider's API key is taken from at start and what storing one does to the shared
 * state. resolve_startup_api_key runs against a temporary home, a new application state and a
 * table of entry points whose Groq lookup fails until a test replaces it, so a key that is found
 * comes from the variable, key file, state field or lookup the test has just set.
 * store_startup_api_key is checked by reading the state's key fields back.
 */
#include "shell/setup_credentials.hpp"

#include <gtest/gtest.h>

#include "core/provider_files.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::shell {
namespace {

using core::ApiProvider;
using testing::ScopedEnv;

class StartupKey : public ::testing::Test {
 protected:
  // Declared before the state so that the temporary home is in place while the state and its stats
  // store are built; members are destroyed in reverse, so it also outlives them.
  testing::TempHome home;
  core::AppState state = core::create_app_state(telemetry::make_user_stats_store());
  ProviderEntryPoints providers{
      .get_groq_api_key = [](const core::AppState&) -> Result<std::string> {
        return fail(std::string("no Groq key in these tests"));
      }};
};

// A key given only by the environment counts, for every provider that reads one.
TEST_F(StartupKey, AKeyOnlyInTheEnvironmentCounts) {
  struct Case {
    ApiProvider provider;
    const char* variable;
  };
  const Case cases[] = {
      {ApiProvider::Qwen, "QWEN_ASR_API_KEY"},      {ApiProvider::Qwen, "DASHSCOPE_API_KEY"},
      {ApiProvider::Mistral, "MISTRAL_KEY"},        {ApiProvider::AssemblyAI, "ASSEMBLYAI_KEY"},
      {ApiProvider::ElevenLabs, "ELEVEN_LABS_KEY"}, {ApiProvider::Soniox, "SONIOX_API_KEY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // Qwen is listed twice, so this also shows that the last round's variable is gone: with
    // QWEN_ASR_API_KEY still set, the DASHSCOPE_API_KEY round would find a key here.
    EXPECT_FALSE(resolve_startup_api_key(state, c.provider, providers));
    // Blanks count as no key, and a real value is trimmed: " key-123 " gives "key-123".
    ScopedEnv blank(c.variable, "   ");
    EXPECT_FALSE(resolve_startup_api_key(state, c.provider, providers));
    ScopedEnv key(c.variable, " key-123 ");
    EXPECT_EQ(resolve_startup_api_key(state, c.provider, providers), "key-123");
  }
}

// Groq's key is the speech services' lookup, whatever the files and variables hold.
TEST_F(StartupKey, GroqAsksTheSpeechServicesLookup) {
  ScopedEnv env("GROQ_KEY", "gsk_from_environment");
  EXPECT_FALSE(resolve_startup_api_key(state, ApiProvider::Groq, providers));
  providers.get_groq_api_key = [](const core::AppState&) -> Result<std::string> {
    return std::string(" gsk_found ");
  };
  EXPECT_EQ(resolve_startup_api_key(state, ApiProvider::Groq, providers), "gsk_found");
}

TEST_F(StartupKey, VolcanoEngineNeedsBothVariables) {
  ScopedEnv app("VOLCANO_APP_ID", "app");
  EXPECT_FALSE(resolve_startup_api_key(state, ApiProvider::VolcanoEngine, providers));
  ScopedEnv token("VOLCANO_TOKEN", "tok");
  EXPECT_EQ(resolve_startup_api_key(state, ApiProvider::VolcanoEngine, providers),
            R"({"app_id":"app","token":"tok"})");
}

TEST_F(StartupKey, KeyFilesAndTheStateCount) {
  ASSERT_TRUE(core::save_provider_api_key_file("soniox", "file-key"));
  EXPECT_EQ(resolve_startup_api_key(state, ApiProvider::Soniox, providers), "file-key");
  state.mistral_api_key->set("state-key");
  EXPECT_EQ(resolve_startup_api_key(state, ApiProvider::Mistral, providers), "state-key");
}

TEST_F(StartupKey, TheLocalProviderNeverHasOne) {
  // A key file is enough for Soniox in the test above, so the empty answer here is due to the
  // provider, not to a missing file.
  ASSERT_TRUE(core::save_provider_api_key_file("local", "anything"));
  log::ScopedCapture capture;
  EXPECT_FALSE(resolve_startup_api_key(state, ApiProvider::Local, providers));
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "⚠️ [CHECK] No local manager registered for model 'sensevoice-small'"));
}

TEST_F(StartupKey, AQwenKeyClearsTheGroqKeys) {
  state.groq_api_key->set("g");
  state.default_api_key->set("g");
  store_startup_api_key(state, ApiProvider::Qwen, "q");
  EXPECT_EQ(state.qwen_api_key->get(), "q");
  EXPECT_FALSE(state.groq_api_key->get());
  EXPECT_FALSE(state.default_api_key->get());
  // A Groq key goes into both fields, the same two that storing the Qwen key empties.
  store_startup_api_key(state, ApiProvider::Groq, "g2");
  EXPECT_EQ(state.groq_api_key->get(), "g2");
  EXPECT_EQ(state.default_api_key->get(), "g2");
}

}  // namespace
}  // namespace murmurpad::shell
