// The table of the eight transcription services, in ApiProvider order.
#include <array>

#include "providers/assemblyai_service.hpp"
#include "providers/elevenlabs_service.hpp"
#include "providers/groq_service.hpp"
#include "providers/local_model_service.hpp"
#include "providers/mistral_service.hpp"
#include "providers/qwen_service.hpp"
#include "providers/soniox_service.hpp"
#include "providers/transcription_service.hpp"
#include "providers/volcano_service.hpp"

namespace murmurpad::providers {

// The services are function-local statics, built once on the first call, so the returned reference
// stays valid until the program exits and callers share the same objects.
const TranscriptionService& transcription_service(core::ApiProvider provider) {
  static const GroqService groq;
  static const QwenService qwen;
  static const MistralService mistral;
  static const AssemblyAIService assemblyai;
  static const VolcanoEngineService volcanoengine;
  static const ElevenLabsService elevenlabs;
  static const SonioxService soniox;
  static const LocalModelService local;
  // An entry's position must equal its provider's api_provider_index. A list shorter than
  // kAllApiProviders still compiles and leaves null pointers at its end, which the return below
  // would dereference.
  static const std::array<const TranscriptionService*, core::kAllApiProviders.size()> kTable = {
      &groq, &qwen, &mistral, &assemblyai, &volcanoengine, &elevenlabs, &soniox, &local};
  return *kTable[core::api_provider_index(provider)];
}

}  // namespace murmurpad::providers
