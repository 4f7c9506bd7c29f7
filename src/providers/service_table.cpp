// The table of the eight transcription services, in ApiProvider order.
#include <array>

#include "providers/groq_service.hpp"
#include "providers/local_model_service.hpp"
#include "providers/mistral_service.hpp"
#include "providers/soniox_service.hpp"
#include "providers/transcription_service.hpp"
#include "providers/volcano_service.hpp"

namespace murmurpad::providers {

namespace {

// A provider whose service is not built yet: every request fails, naming it.
class UnavailableService : public TranscriptionService {
 public:
  explicit UnavailableService(core::ApiProvider provider) : provider_(provider) {}

  core::ApiProvider provider() const override { return provider_; }
  Async<ProviderCredentials> get_api_key(core::AppState) const override {
    co_return fail(unavailable());
  }
  Async<std::string> test_connection(ProviderCredentials) const override {
    co_return fail(unavailable());
  }
  Async<std::string> transcribe(std::string, ProviderCredentials,
                                TranscriptionOptions) const override {
    co_return fail(unavailable());
  }

 protected:
  std::string unavailable() const {
    return std::string(provider_variant_name(provider_)) + " service is not available yet";
  }

 private:
  core::ApiProvider provider_;
};

}  // namespace

const TranscriptionService& transcription_service(core::ApiProvider provider) {
  static const GroqService groq;
  static const UnavailableService qwen(core::ApiProvider::Qwen);
  static const MistralService mistral;
  static const UnavailableService assemblyai(core::ApiProvider::AssemblyAI);
  static const VolcanoEngineService volcanoengine;
  static const UnavailableService elevenlabs(core::ApiProvider::ElevenLabs);
  static const SonioxService soniox;
  static const LocalModelService local;
  static const std::array<const TranscriptionService*, core::kAllApiProviders.size()> kTable = {
      &groq, &qwen, &mistral, &assemblyai, &volcanoengine, &elevenlabs, &soniox, &local};
  return *kTable[core::api_provider_index(provider)];
}

}  // namespace murmurpad::providers
