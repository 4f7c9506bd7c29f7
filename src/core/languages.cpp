/*
 * Holds a fixed language list for each provider and answers membership questions from it.
 */
#include "core/languages.hpp"

#include <algorithm>
#include <utility>

namespace murmurpad::core {

std::vector<std::string_view> provider_languages(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Qwen:
      return {"auto", "zh-Hans", "en", "ja", "de", "ko", "ru", "fr", "pt", "ar", "it", "es"};
    case ApiProvider::Mistral:
      return {"auto", "en", "es", "fr", "pt", "hi", "de", "nl", "it", "ar"};
    // Has no "auto", so provider_supports_language refuses that code for this provider.
    case ApiProvider::VolcanoEngine:
      return {"zh-Hans", "en", "ja", "ko", "fr", "de", "es", "it",  "ru", "pt",
              "ar",      "nl", "pl", "tr", "th", "vi", "id", "fil", "ms"};
    case ApiProvider::Local:
      return {"auto", "zh-Hans", "zh-Hant", "yue", "en", "ja", "ko"};
    case ApiProvider::Groq:
    case ApiProvider::AssemblyAI:
    case ApiProvider::ElevenLabs:
    case ApiProvider::Soniox:
      return {"auto"};
  }
  // Reaching this point is undefined behaviour, so a new provider needs its own case above.
  std::unreachable();
}

bool provider_supports_language(ApiProvider provider, std::string_view code) {
  // Kept in a local so that both iterators compared below come from the same vector.
  const auto languages = provider_languages(provider);
  return std::ranges::find(languages, code) != languages.end();
}

}  // namespace murmurpad::core
