/*
 * Checks which key start-up finds for a provider and how a found key is put into the state. The
 * tests lay out state slots, environment variables and key files, then ask resolve_startup_api_key
 * through the fixture and read two separate answers: whether the provider is usable, and which
 * key, if any, there is to store. The last test goes the other way and watches which slots
 * store_startup_api_key fills and empties.
 */
#include "app/startup/setup_credentials.hpp"

#include <gtest/gtest.h>

#include "core/provider_files.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::app {
namespace {

using core::ApiProvider;
using testing::ScopedEnv;

class StartupCredentials : public ::testing::Test {
 protected:
  // Declared before the state, so it is built first and destroyed last: the state is made and used
  // with the temporary home in place.
  testing::TempHome home;
  core::AppState state = core::create_app_state(telemetry::make_user_stats_store());
  StartupKey startup_key(ApiProvider provider) const {
    return resolve_startup_api_key(state, provider);
  }
};

// A key given only by the environment makes the provider usable, and the key start-up keeps is
// the one the providers resolve, as found. (ElevenLabs counts only its state slot and key file.)
TEST_F(StartupCredentials, AKeyOnlyInTheEnvironmentCounts) {
  struct Case {
    ApiProvider provider;
    const char* variable;
    const char* key;
  };
  const Case cases[] = {{ApiProvider::Groq, "GROQ_KEY", "gsk_env_0123456789abcdef"},
                        {ApiProvider::Qwen, "QWEN_ASR_API_KEY", " sk-qwen-0123456789 "},
                        {ApiProvider::Qwen, "DASHSCOPE_API_KEY", "sk-dash-0123456789"},
                        {ApiProvider::Mistral, "MISTRAL_KEY", " mistral-0123456789 "},
                        {ApiProvider::AssemblyAI, "ASSEMBLYAI_KEY", "assembly-0123456789"},
                        {ApiProvider::Soniox, "SONIOX_API_KEY", "soniox-key"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // Also shows that the pass before left nothing behind: Qwen comes twice, and its first
    // variable has to be gone when the second one's pass begins.
    EXPECT_FALSE(startup_key(c.provider).usable);
    // A value of blanks alone counts as no key, while the blanks around a real key stay in it, as
    // the Qwen and Mistral cases show.
    ScopedEnv blank(c.variable, "   ");
    EXPECT_FALSE(startup_key(c.provider).usable);
    ScopedEnv key(c.variable, c.key);
    const StartupKey found = startup_key(c.provider);
    EXPECT_TRUE(found.usable);
    EXPECT_EQ(found.key, c.key);
  }
}

TEST_F(StartupCredentials, VolcanoEngineNeedsBothVariables) {
  ScopedEnv app("VOLCANO_APP_ID", "app");
  EXPECT_FALSE(startup_key(ApiProvider::VolcanoEngine).usable);
  ScopedEnv token("VOLCANO_TOKEN", "tok");
  const StartupKey found = startup_key(ApiProvider::VolcanoEngine);
  EXPECT_TRUE(found.usable);
  // Both values come back as one JSON text, compared character by character, so the order of the
  // fields and the missing spaces count.
  EXPECT_EQ(found.key, R"({"app_id":"app","token":"tok"})");
}

// The state slot comes before the environment and the key file; a key the providers refuse
// leaves the provider usable with no key to store.
TEST_F(StartupCredentials, TheStateComesFirstAndARefusedKeyIsNotKept) {
  ASSERT_TRUE(core::save_provider_api_key_file("soniox", "file-key"));
  EXPECT_EQ(startup_key(ApiProvider::Soniox).key, "file-key");

  // File, environment and state each hold a different key, so the key returned tells where it came
  // from.
  ASSERT_TRUE(core::save_provider_api_key_file("mistral", "file-0123456789"));
  ScopedEnv env("MISTRAL_KEY", "env-0123456789");
  state.mistral_api_key->set("state-0123456789");
  EXPECT_EQ(startup_key(ApiProvider::Mistral).key, "state-0123456789");
  state.mistral_api_key->set(std::nullopt);
  EXPECT_EQ(startup_key(ApiProvider::Mistral).key, "env-0123456789");

  ASSERT_TRUE(core::save_provider_api_key_file("assemblyai", "short"));
  // "short" is refused: usable is true and key is empty, so usable alone does not promise a key to
  // read.
  const StartupKey refused = startup_key(ApiProvider::AssemblyAI);
  EXPECT_TRUE(refused.usable);
  EXPECT_FALSE(refused.key);
}

TEST_F(StartupCredentials, TheLocalProviderNeverHasOne) {
  // With a key file present, the refusal comes from the provider itself and not from a missing
  // key.
  ASSERT_TRUE(core::save_provider_api_key_file("local", "anything"));
  log::ScopedCapture capture;
  EXPECT_FALSE(startup_key(ApiProvider::Local).usable);
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "⚠️ [CHECK] No local manager registered for model 'sensevoice-small'"));
}

TEST_F(StartupCredentials, AQwenKeyClearsTheGroqKeys) {
  // Both slots are filled first, so finding them empty later shows that storing the Qwen key
  // cleared them.
  state.groq_api_key->set("g");
  state.default_api_key->set("g");
  store_startup_api_key(state, ApiProvider::Qwen, "q");
  EXPECT_EQ(state.qwen_api_key->get(), "q");
  EXPECT_FALSE(state.groq_api_key->get());
  EXPECT_FALSE(state.default_api_key->get());
  store_startup_api_key(state, ApiProvider::Groq, "g2");
  EXPECT_EQ(state.groq_api_key->get(), "g2");
  EXPECT_EQ(state.default_api_key->get(), "g2");
}

}  // namespace
}  // namespace murmurpad::app
