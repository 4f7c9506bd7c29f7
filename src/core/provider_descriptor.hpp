// Provider descriptors: the fixed description of one speech-to-text provider (its models,
// languages, key form, upload limits, audio formats and endpoints). Descriptors hold no state;
// the provider registry keys them by provider_id().
//
// The lists here are the descriptors' own. They differ from the shared catalogue of
// transcription_models.hpp and languages.hpp for volcanoengine (models and languages) and for
// local (models); each consumer uses the list it is documented to use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurpad::core {

// How audio reaches the provider.
enum class ProcessingMode : std::uint8_t {
  // The audio travels in the transcription request itself.
  in_request = 0,
  // The audio file is uploaded in a request of its own and the transcription collected afterwards.
  upload_then_collect = 2,
};

class ProviderDescriptor {
 public:
  virtual ~ProviderDescriptor() = default;

  // The provider identifier ("groq", ...), the registry's key.
  virtual std::string_view provider_id() const = 0;
  // The name shown to the user.
  virtual std::string_view display_name() const = 0;
  virtual std::vector<std::string_view> supported_models() const = 0;
  // The model used when none is saved.
  virtual std::string_view default_model() const = 0;
  // Language codes; "auto" stands for automatic detection.
  virtual std::vector<std::string_view> supported_languages() const = 0;
  virtual bool requires_api_key() const = 0;
  // Whether the text, trimmed of white space, has the form of this provider's keys. Never says
  // why a key was refused.
  virtual bool validate_api_key_format(std::string_view key) const = 0;
  virtual ProcessingMode processing_mode() const = 0;
  virtual std::uint32_t max_file_size_mb() const = 0;
  // Accepted file extensions, lower case, without dot.
  virtual std::vector<std::string_view> supported_audio_formats() const = 0;
  // The path of the transcription API under the provider's base URL ("/v1/speech-to-text"); the
  // host is configuration (net/provider_hosts.hpp). The local provider answers the pseudo-address
  // "local://sensevoice".
  virtual std::string_view transcription_endpoint() const = 0;
  // The path of the provider's OpenAI-compatible chat-completions API, where it has one.
  virtual std::optional<std::string_view> chat_completions_endpoint() const = 0;
  // Whether the model (compared exactly) is transcribed through the chat-completions endpoint.
  virtual bool uses_chat_completions(std::string_view model) const = 0;
};

// The eight built-in descriptors, in the order groq, qwen, mistral, assemblyai, volcanoengine,
// elevenlabs, soniox, local.
std::vector<std::shared_ptr<const ProviderDescriptor>> builtin_provider_descriptors();

}  // namespace murmurpad::core
