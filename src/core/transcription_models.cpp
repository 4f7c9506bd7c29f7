/*
 * Maps a speech provider to its model identifiers through a single switch.
 */
#include "core/transcription_models.hpp"

#include <utility>

namespace murmurpad::core {

std::vector<std::string> provider_models(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::Groq:
      return {"whisper-large-v3", "whisper-large-v3-turbo", "distil-whisper-large-v3-en"};
    case ApiProvider::Qwen:
      return {"qwen3-asr-flash", "qwen3-asr-flash-realtime"};
    case ApiProvider::Mistral:
      return {"voxtral-mini-latest", "voxtral-small-latest"};
    case ApiProvider::AssemblyAI:
      return {"universal"};
    case ApiProvider::VolcanoEngine:
      return {"seedasr-streaming", "seedasr-standard", "bigmodel-streaming", "bigmodel-standard"};
    case ApiProvider::ElevenLabs:
      return {"scribe_v1", "scribe_v1_experimental", "scribe_v2_realtime"};
    case ApiProvider::Soniox:
      return {"realtime", "async"};
    case ApiProvider::Local:
      // "whisper-large-v3-turbo" is also in the Groq list, so an identifier alone does not tell
      // which provider is meant.
      return {"sensevoice-small", "whisper-large-v3-turbo", "paraformer-zh", "paraformer-en"};
  }
  // Getting here is undefined behaviour, so a provider added to the enumeration needs its case
  // above.
  std::unreachable();
}

}  // namespace murmurpad::core
