/*
 * Converts providers to identifier texts and back; parsing compares with the texts api_provider_id
 * returns, so both directions share one spelling.
 */
#include "core/api_provider.hpp"

#include <utility>

#include "unicode/text.hpp"

namespace murmurpad::core {

std::string_view api_provider_id(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Groq:
      return "groq";
    case ApiProvider::Qwen:
      return "qwen";
    case ApiProvider::Mistral:
      return "mistral";
    case ApiProvider::AssemblyAI:
      return "assemblyai";
    case ApiProvider::VolcanoEngine:
      return "volcanoengine";
    case ApiProvider::ElevenLabs:
      return "elevenlabs";
    case ApiProvider::Soniox:
      return "soniox";
    case ApiProvider::Local:
      return "local";
  }
  // Reaching this line is undefined behaviour, so a new enumerator needs its own case above.
  std::unreachable();
}

std::optional<ApiProvider> parse_api_provider(std::string_view text) {
  for (ApiProvider provider : kAllApiProviders) {
    if (unicode::ascii_iequals(text, api_provider_id(provider))) return provider;
  }
  // Old names are accepted but not kept: "SenseVoice" parses to Local, whose id is "local".
  if (unicode::ascii_iequals(text, "local-models") || unicode::ascii_iequals(text, "sensevoice")) {
    return ApiProvider::Local;
  }
  return std::nullopt;
}

}  // namespace murmurpad::core
