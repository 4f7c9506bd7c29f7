// The table of the eight transcription services, in ApiProvider order.
#include <array>

#include "providers/assemblyai_service.hpp"
#include "providers/elevenlabs_service.hpp"
#include "providers/groq_service.hpp"
#include "providers/local_model_service.hpp"
#include "providers/mistral_service.hpp"
#include "providers/qwen_service.hpp"
#include "providers/transcription_service.hpp"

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

// Soniox already decides which requests it would translate natively.
class SonioxService final : public UnavailableService {
 public:
  SonioxService() : UnavailableService(core::ApiProvider::Soniox) {}

  bool supports_native_translation(std::string_view model, std::string_view target) const override {
    return soniox_supports_native_translation(model, target);
  }
  Async<std::string> transcribe_with_native_translation(std::string, ProviderCredentials,
                                                        TranscriptionOptions,
                                                        std::string) const override {
    co_return fail(unavailable());
  }
};

}  // namespace

const TranscriptionService& transcription_service(core::ApiProvider provider) {
  static const GroqService groq;
  static const QwenService qwen;
  static const MistralService mistral;
  static const AssemblyAIService assemblyai;
  static const UnavailableService volcanoengine(core::ApiProvider::VolcanoEngine);
  static const ElevenLabsService elevenlabs;
  static const SonioxService soniox;
  static const LocalModelService local;
  static const std::array<const TranscriptionService*, core::kAllApiProviders.size()> kTable = {
      &groq, &qwen, &mistral, &assemblyai, &volcanoengine, &elevenlabs, &soniox, &local};
  return *kTable[core::api_provider_index(provider)];
}

}  // namespace murmurpad::providers
