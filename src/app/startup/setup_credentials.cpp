/*
 * Answers whether a provider has credentials and writes a found key into the application state.
 * The lookup has two stages: a yes-or-no check over the unified key check, the state slot and, for
 * some providers, environment variables, and after it the resolver that returns the actual key.
 * Storing is a separate call, so a key can be looked up without being placed.
 */
#include "app/startup/setup_credentials.hpp"

#include "core/provider_files.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "providers/provider_api_key.hpp"
#include "unicode/text.hpp"

namespace murmurpad::app {
namespace {

using core::ApiProvider;
using KeySlot = core::GuardedSlot<std::optional<std::string>>;

// Text of nothing but whitespace counts as absent, just like a missing value.
bool non_blank(const std::optional<std::string>& value) {
  return value && !unicode::trim(*value).empty();
}

bool env_non_blank(const char* name) {
  return non_blank(os::env_utf8(name));
}

// Null means that the provider keeps no key in the state, so callers have to test for it or rule
// those providers out first.
const KeySlot* key_slot(const core::AppState& state, ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Groq:
      return &state.groq_api_key;
    case ApiProvider::Qwen:
      return &state.qwen_api_key;
    case ApiProvider::Mistral:
      return &state.mistral_api_key;
    case ApiProvider::AssemblyAI:
      return &state.assemblyai_api_key;
    case ApiProvider::VolcanoEngine:
      return &state.volcano_credentials;
    case ApiProvider::ElevenLabs:
      return &state.elevenlabs_api_key;
    case ApiProvider::Soniox:
    case ApiProvider::Local:
      return nullptr;
  }
  return nullptr;
}

bool usable_credentials(const core::AppState& state, ApiProvider provider) {
  if (core::provider_has_api_key(core::api_provider_id(provider))) return true;
  // Asked only after the unified check said no; a provider without a slot goes on to the variables
  // below.
  if (const KeySlot* slot = key_slot(state, provider); slot && non_blank((*slot)->get())) {
    return true;
  }
  switch (provider) {
    case ApiProvider::Qwen:
      return env_non_blank("QWEN_ASR_API_KEY") || env_non_blank("DASHSCOPE_API_KEY");
    case ApiProvider::Soniox:
      return env_non_blank("SONIOX_API_KEY");
    default:
      return false;
  }
}

}  // namespace

StartupKey resolve_startup_api_key(const core::AppState& state, ApiProvider provider) {
  if (provider == ApiProvider::Local) {
    auto model = core::read_provider_model("local", "sensevoice-small");
    log::warn(host::kConfigTarget, "⚠️ [CHECK] No local manager registered for model '" +
                                       (model ? *model : std::string("sensevoice-small")) + "'");
    // The unusable result also makes setup_app try to show the main window when the local provider
    // is selected.
    return {};
  }
  if (!usable_credentials(state, provider)) return {};
  Result<std::string> key = providers::resolve_provider_api_key(state, provider);
  return {.usable = true, .key = key ? std::optional(std::move(*key)) : std::nullopt};
}

void store_startup_api_key(const core::AppState& state, ApiProvider provider,
                           const std::string& key) {
  switch (provider) {
    case ApiProvider::Groq:
      state.groq_api_key->set(key);
      state.default_api_key->set(key);
      return;
    case ApiProvider::Qwen:
      state.qwen_api_key->set(key);
      state.groq_api_key->set(std::nullopt);
      state.default_api_key->set(std::nullopt);
      return;
    case ApiProvider::Soniox:
    case ApiProvider::Local:
      return;
    // Mistral, AssemblyAI, VolcanoEngine and ElevenLabs arrive here, and key_slot has a slot for
    // each. A provider without one needs its own case above, because the pointer is dereferenced
    // here.
    default:
      (*key_slot(state, provider))->set(key);
  }
}

}  // namespace murmurpad::app
