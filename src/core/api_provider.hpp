// The speech-to-text providers the application can use, and their identifier texts.
//
// The identifier ("groq", "qwen", ...) is what settings files, the front end and the provider
// registry exchange. The order of the values is fixed: tables kept per provider are indexed by it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace murmurpad::core {

enum class ApiProvider {
  Groq,
  Qwen,
  Mistral,
  AssemblyAI,
  VolcanoEngine,
  ElevenLabs,
  Soniox,
  Local,
};

inline constexpr std::array<ApiProvider, 8> kAllApiProviders = {
    ApiProvider::Groq,       ApiProvider::Qwen,          ApiProvider::Mistral,
    ApiProvider::AssemblyAI, ApiProvider::VolcanoEngine, ApiProvider::ElevenLabs,
    ApiProvider::Soniox,     ApiProvider::Local,
};

// The position of the provider in kAllApiProviders.
constexpr std::size_t api_provider_index(ApiProvider provider) {
  return static_cast<std::size_t>(provider);
}

// The lower-case identifier text: "groq", "qwen", "mistral", "assemblyai", "volcanoengine",
// "elevenlabs", "soniox", "local".
std::string_view api_provider_id(ApiProvider provider);

// Compares ASCII case-insensitively and without trimming; "local-models" and "sensevoice" are
// older names of the local provider. Anything else, the empty text included, gives nullopt:
// callers decide on their own fallback.
std::optional<ApiProvider> parse_api_provider(std::string_view text);

}  // namespace murmurpad::core
