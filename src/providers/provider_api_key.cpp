/*
 * Finds the key or credentials a provider should use, trying the application state, then the
 * environment, then the key file. resolve_provider_api_key picks the lookup for the provider; the
 * helpers differ mainly in what they accept as a usable value. An unusable value in the state or
 * the environment is passed over silently and the search goes on. The file is the last source, so
 * its reader's error, or a format error where the helper checks the format, becomes the result.
 */
#include "providers/provider_api_key.hpp"

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "core/volcano_credentials.hpp"
#include "os/env.hpp"
#include "providers/groq_service.hpp"
#include "providers/transcription_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::size_t kShortestKey = 11;

// Trims for the measurement only: ten characters of ASCII with spaces around them still fail, and
// a key that passes is returned with its spaces.
bool long_enough(const std::string& key) {
  return unicode::trim(key).size() >= kShortestKey;
}

// What resolve_from needs to know about one provider. read_file is a plain function pointer
// without arguments, so each reader must already know its provider.
struct KeySources {
  std::string_view provider_id;
  const char* env_var;
  Result<std::string> (*read_file)();
  std::string_view format_error;
};

// Fixes the provider name so that the general reader fits KeySources::read_file.
Result<std::string> read_assemblyai_key_file() {
  return core::read_provider_api_key("assemblyai");
}

// DashScope keys begin with this prefix.
constexpr std::string_view kDashScopeKeyPrefix = "sk-";

bool looks_like_dashscope_key(const std::string& key) {
  const std::string_view trimmed = unicode::trim(key);
  return trimmed.size() >= kShortestKey && trimmed.starts_with(kDashScopeKeyPrefix);
}

bool not_blank(const std::string& key) {
  return !unicode::trim(key).empty();
}

Result<std::string> resolve_qwen_key(const core::AppState& state) {
  // Both conditions must hold: a key is present and has the right form. Otherwise the search moves
  // on without an error.
  if (auto key = core::get_provider_api_key_from_state(state, "qwen");
      key && looks_like_dashscope_key(*key)) {
    return std::move(*key);
  }
  for (const char* name : {"QWEN_ASR_API_KEY", "DASHSCOPE_API_KEY"}) {
    if (auto key = os::env_utf8(name); key && looks_like_dashscope_key(*key)) {
      return std::move(*key);
    }
  }
  auto stored = core::read_provider_api_key("qwen");
  // Only a key that was read is checked here; a reader's error falls through to the return and
  // keeps its own text.
  if (stored && !looks_like_dashscope_key(*stored)) {
    return fail(std::string("Qwen API key format is invalid"));
  }
  return stored;
}

Result<std::string> resolve_volcano_engine_key(const core::AppState& state) {
  // The credentials slot may be null, so it is tested before use.
  if (state.volcano_credentials) {
    if (auto key = state.volcano_credentials->get(); key && is_valid_volcano_credentials(*key)) {
      return std::move(*key);
    }
  }
  const auto app_id = os::env_utf8("VOLCANO_APP_ID");
  // The token is looked up only when the app id exists, since one without the other cannot form
  // credentials.
  const auto token = app_id ? os::env_utf8("VOLCANO_TOKEN") : std::nullopt;
  if (app_id && token) {
    std::string built = core::volcano_engine_credentials_json({*app_id, *token});
    // The pair is checked as finished JSON, like the other sources, so a variable that is set but
    // empty sends the search on to the file.
    if (is_valid_volcano_credentials(built)) return built;
  }
  auto stored = core::read_volcano_engine_api_key();
  if (stored && !is_valid_volcano_credentials(*stored)) {
    return fail(std::string("Volcengine API credentials format is invalid"));
  }
  return stored;
}

// The slot (ElevenLabs only) and the environment need a non-blank value; the key file's reader
// already refuses an empty one.
Result<std::string> resolve_plain_key(const core::AppState& state, std::string_view provider_id,
                                      const char* env_var) {
  if (auto key = core::get_provider_api_key_from_state(state, provider_id);
      key && not_blank(*key)) {
    return std::move(*key);
  }
  if (auto key = os::env_utf8(env_var); key && not_blank(*key)) return std::move(*key);
  return core::read_provider_api_key(provider_id);
}

// Shared by Mistral and AssemblyAI. The same length rule applies to the three sources, but only
// the file's failure is reported.
Result<std::string> resolve_from(const core::AppState& state, const KeySources& sources) {
  if (auto key = core::get_provider_api_key_from_state(state, sources.provider_id);
      key && long_enough(*key)) {
    return std::move(*key);
  }
  if (auto key = os::env_utf8(sources.env_var); key && long_enough(*key)) return std::move(*key);
  auto stored = sources.read_file();
  if (!stored) return stored;
  if (!long_enough(*stored)) return fail(std::string(sources.format_error));
  return stored;
}

}  // namespace

Result<std::string> resolve_provider_api_key(const core::AppState& state,
                                             core::ApiProvider provider) {
  switch (provider) {
    case core::ApiProvider::Groq:
      return get_groq_api_key(state);
    case core::ApiProvider::Local:
      // An empty key counts as success here, so callers must not read it as a failed lookup.
      return std::string();
    case core::ApiProvider::Mistral:
      return resolve_from(state, {"mistral", "MISTRAL_KEY", core::read_mistral_api_key,
                                  "Mistral API key format is invalid"});
    case core::ApiProvider::AssemblyAI:
      return resolve_from(state, {"assemblyai", "ASSEMBLYAI_KEY", read_assemblyai_key_file,
                                  "AssemblyAI API key format is invalid"});
    case core::ApiProvider::Qwen:
      return resolve_qwen_key(state);
    case core::ApiProvider::VolcanoEngine:
      return resolve_volcano_engine_key(state);
    case core::ApiProvider::ElevenLabs:
      return resolve_plain_key(state, "elevenlabs", "ELEVEN_LABS_KEY");
    case core::ApiProvider::Soniox:
      // Soniox keeps no key in the application state.
      return resolve_plain_key(state, "soniox", "SONIOX_API_KEY");
  }
  // Reached only by a value outside the cases above, as each of them returns.
  return fail(std::string("Unknown provider"));
}

bool is_valid_volcano_credentials(std::string_view text) {
  auto parsed = core::parse_volcano_engine_credentials(unicode::trim(text));
  // The parse result is tested first, because the fields may be read only when parsing succeeded.
  return parsed && !parsed->app_id.empty() && !parsed->token.empty();
}

}  // namespace murmurpad::providers
