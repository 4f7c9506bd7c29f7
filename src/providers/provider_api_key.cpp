#include "providers/provider_api_key.hpp"

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "os/env.hpp"
#include "providers/groq_service.hpp"
#include "providers/transcription_service.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::size_t kShortestKey = 11;

bool long_enough(const std::string& key) {
  return unicode::trim(key).size() >= kShortestKey;
}

struct KeySources {
  std::string_view provider_id;
  const char* env_var;
  Result<std::string> (*read_file)();
  std::string_view format_error;
};

Result<std::string> read_assemblyai_key_file() {
  return core::read_provider_api_key("assemblyai");
}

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
      return std::string();
    case core::ApiProvider::Mistral:
      return resolve_from(state, {"mistral", "MISTRAL_KEY", core::read_mistral_api_key,
                                  "Mistral API key format is invalid"});
    case core::ApiProvider::AssemblyAI:
      return resolve_from(state, {"assemblyai", "ASSEMBLYAI_KEY", read_assemblyai_key_file,
                                  "AssemblyAI API key format is invalid"});
    default:
      return fail(std::string(provider_variant_name(provider)) + " service is not available yet");
  }
}

}  // namespace murmurpad::providers
