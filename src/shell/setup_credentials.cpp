/*
 * Finds the key a provider can use at start-up and puts it into the application state. The search
 * stops at the first hit: the state slot, then the key files, then the environment; Groq and the
 * local provider branch off before that. Values from all three places pass through non_blank, so
 * an unreadable file or a variable of spaces counts as absent and the search moves on.
 * resolve_startup_api_key does not store what it finds; the caller hands the key to
 * store_startup_api_key.
 */
#include "shell/setup_credentials.hpp"

#include <array>
#include <functional>

#include "core/provider_files.hpp"
#include "core/volcano_credentials.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "shell/setup_log_targets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::shell {
namespace {

using core::ApiProvider;
using KeySlot = core::GuardedSlot<std::optional<std::string>>;

// "  abc " gives "abc" and "   " gives nullopt. The result is a copy because trimmed is only a
// view into value, which ends with this function.
std::optional<std::string> non_blank(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = unicode::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> from_env(const char* name) {
  return non_blank(os::env_utf8(name));
}

std::optional<std::string> from_file(const Result<std::string>& read) {
  return read ? non_blank(*read) : std::nullopt;
}

// Null means that the provider has no slot in the state. Callers must check for it unless they
// have ruled out Soniox and Local.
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

// The files and variables a provider's key may come from, after its state slot.
std::optional<std::string> from_files_or_env(ApiProvider provider) {
  const std::string id(core::api_provider_id(provider));
  if (auto key = from_file(core::read_provider_api_key(id))) return key;
  switch (provider) {
    case ApiProvider::Qwen:
      // This variable wins over DASHSCOPE_API_KEY; when it is unset or blank, the second one is
      // used.
      if (auto key = from_env("QWEN_ASR_API_KEY")) return key;
      return from_env("DASHSCOPE_API_KEY");
    case ApiProvider::Mistral:
      return from_env("MISTRAL_KEY");
    case ApiProvider::AssemblyAI:
      return from_env("ASSEMBLYAI_KEY");
    case ApiProvider::VolcanoEngine: {
      if (auto key = from_file(core::read_volcano_engine_api_key())) return key;
      auto app_id = from_env("VOLCANO_APP_ID");
      auto token = from_env("VOLCANO_TOKEN");
      // Both halves are needed: an app id with a missing or blank token counts as no credentials.
      if (!app_id || !token) return std::nullopt;
      return core::volcano_engine_credentials_json({.app_id = *app_id, .token = *token});
    }
    case ApiProvider::ElevenLabs:
      return from_env("ELEVEN_LABS_KEY");
    case ApiProvider::Soniox:
      return from_env("SONIOX_API_KEY");
    case ApiProvider::Groq:  // found by get_groq_api_key before this
    case ApiProvider::Local:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_startup_api_key(const core::AppState& state,
                                                   ApiProvider provider,
                                                   const ProviderEntryPoints& providers) {
  if (provider == ApiProvider::Local) {
    auto model = core::read_provider_model("local", "sensevoice-small");
    log::warn(kConfigTarget, "⚠️ [CHECK] No local manager registered for model '" +
                                 (model ? *model : std::string("sensevoice-small")) + "'");
    return std::nullopt;
  }
  if (provider == ApiProvider::Groq) {
    // The cause of a failed lookup is dropped here, so the caller sees only that there is no key.
    auto key = providers.get_groq_api_key(state);
    return key ? non_blank(std::move(*key)) : std::nullopt;
  }
  if (const KeySlot* slot = key_slot(state, provider)) {
    if (auto key = non_blank((*slot)->get())) return key;
  }
  return from_files_or_env(provider);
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
    // The dereference relies on key_slot returning a slot for each provider that gets here. A new
    // provider without one needs its own case above, like Soniox and Local.
    default:
      (*key_slot(state, provider))->set(key);
  }
}

}  // namespace murmurpad::shell
