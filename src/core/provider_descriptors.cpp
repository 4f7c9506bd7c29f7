// The built-in provider descriptors. Each provider's values are one constant table; the classes
// differ only in the table they answer from and in their key form check.
#include <span>

#include "core/provider_descriptor.hpp"
#include "core/volcano_credentials.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

using Texts = std::span<const std::string_view>;

// One provider's values, as a type that can be constexpr so that a table can serve as a template
// argument. Views and spans only point at their data, so what they refer to must have static
// storage, as the namespace-scope arrays and the string literals below do.
struct DescriptorValues {
  std::string_view provider_id;
  std::string_view display_name;
  Texts models;
  std::string_view default_model;
  Texts languages;
  // The key form check does not read this; LocalModelDescriptor accepts any text through its own
  // override.
  bool requires_api_key;
  ProcessingMode processing_mode;
  // Only reported by the descriptor; none of the descriptor classes applies it to a file.
  std::uint32_t max_file_size_mb;
  Texts audio_formats;
  std::string_view transcription_endpoint;
  // May be set without a chat-completions model, as for Groq, so having an endpoint does not by
  // itself route a model through it.
  std::optional<std::string_view> chat_completions_endpoint;
  // The one model transcribed through chat completions, if any.
  std::optional<std::string_view> chat_completions_model;
};

// Copies the views, not the text: the vector is the caller's own, while its elements still point
// at the static tables.
std::vector<std::string_view> to_vector(Texts texts) {
  return {texts.begin(), texts.end()};
}

// Shared by Groq, AssemblyAI, ElevenLabs and Soniox; a change here reaches all four.
constexpr std::string_view kAutoOnly[] = {"auto"};
// Shared by Groq, Mistral and ElevenLabs.
constexpr std::string_view kCommonFormats[] = {"wav", "mp3", "m4a", "flac", "ogg"};
// The common formats plus "webm", shared by the two upload_then_collect providers, AssemblyAI and
// Soniox.
constexpr std::string_view kUploadFormats[] = {"wav", "mp3", "m4a", "flac", "ogg", "webm"};

// In each table below, default_model is also an entry of the model list. No static check ties the
// two, so change them together.
constexpr std::string_view kGroqModels[] = {"whisper-large-v3", "whisper-large-v3-turbo",
                                            "distil-whisper-large-v3-en"};
// Has a chat-completions endpoint but names no model for it, so uses_chat_completions answers
// false whatever the model.
constexpr DescriptorValues kGroq = {
    .provider_id = "groq",
    .display_name = "Groq",
    .models = kGroqModels,
    .default_model = "whisper-large-v3",
    .languages = kAutoOnly,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 25,
    .audio_formats = kCommonFormats,
    .transcription_endpoint = "/openai/v1/audio/transcriptions",
    .chat_completions_endpoint = "/openai/v1/chat/completions",
    .chat_completions_model = std::nullopt,
};

constexpr std::string_view kQwenModels[] = {"qwen3-asr-flash", "qwen3-asr-flash-realtime"};
// The same codes in the same order as provider_languages gives for Qwen. The two lists are
// separate, so a change meant for both has to be made twice.
constexpr std::string_view kQwenLanguages[] = {"auto", "zh-Hans", "en", "ja", "de", "ko",
                                               "ru",   "fr",      "pt", "ar", "it", "es"};
constexpr std::string_view kQwenFormats[] = {"aac",  "amr", "avi",  "aiff", "flac", "flv",
                                             "m4a",  "mkv", "mp3",  "mp4",  "mpeg", "ogg",
                                             "opus", "wav", "webm", "wma",  "wmv"};
constexpr DescriptorValues kQwen = {
    .provider_id = "qwen",
    .display_name = "Qwen ASR",
    .models = kQwenModels,
    .default_model = "qwen3-asr-flash",
    .languages = kQwenLanguages,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 10,
    .audio_formats = kQwenFormats,
    .transcription_endpoint = "/api/v1/services/aigc/multimodal-generation/generation",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

constexpr std::string_view kMistralModels[] = {"voxtral-mini-latest", "voxtral-small-latest"};
constexpr std::string_view kMistralLanguages[] = {"auto", "en", "es", "fr", "pt",
                                                  "hi",   "de", "nl", "it", "ar"};
// The one table that names a chat-completions model: "voxtral-small-latest" goes through that
// endpoint, while the default "voxtral-mini-latest" does not.
constexpr DescriptorValues kMistral = {
    .provider_id = "mistral",
    .display_name = "Mistral",
    .models = kMistralModels,
    .default_model = "voxtral-mini-latest",
    .languages = kMistralLanguages,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 25,
    .audio_formats = kCommonFormats,
    .transcription_endpoint = "/v1/audio/transcriptions",
    .chat_completions_endpoint = "/v1/chat/completions",
    .chat_completions_model = "voxtral-small-latest",
};

constexpr std::string_view kAssemblyAiModels[] = {"universal"};
// The endpoint is the upload path, the first of the separate requests that upload_then_collect
// stands for.
constexpr DescriptorValues kAssemblyAi = {
    .provider_id = "assemblyai",
    .display_name = "AssemblyAI",
    .models = kAssemblyAiModels,
    .default_model = "universal",
    .languages = kAutoOnly,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::upload_then_collect,
    .max_file_size_mb = 500,
    .audio_formats = kUploadFormats,
    .transcription_endpoint = "/v2/upload",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

constexpr std::string_view kVolcanoModels[] = {"bigmodel-standard", "bigmodel-streaming",
                                               "seedasr-standard", "seedasr-streaming", "bigmodel"};
// Has no "auto", unlike the other tables, and holds 15 codes against the 19 that
// provider_languages gives for VolcanoEngine: "nl", "pl", "tr" and "vi" are absent here.
constexpr std::string_view kVolcanoLanguages[] = {
    "zh-Hans", "en", "ja", "ko", "fr", "de", "es", "it", "ru", "pt", "id", "fil", "ms", "th", "ar"};
// The common formats without "ogg".
constexpr std::string_view kVolcanoFormats[] = {"wav", "mp3", "m4a", "flac"};
constexpr DescriptorValues kVolcano = {
    .provider_id = "volcanoengine",
    .display_name = "Volcengine",
    .models = kVolcanoModels,
    .default_model = "seedasr-streaming",
    .languages = kVolcanoLanguages,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 100,
    .audio_formats = kVolcanoFormats,
    .transcription_endpoint = "/api/v3/auc/bigmodel/submit",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

constexpr std::string_view kElevenLabsModels[] = {"scribe_v1", "scribe_v1_experimental",
                                                  "scribe_v2_realtime"};
// The processing mode is one value for the whole provider, so it reads the same for
// "scribe_v2_realtime" as for the other two models.
constexpr DescriptorValues kElevenLabs = {
    .provider_id = "elevenlabs",
    .display_name = "ElevenLabs",
    .models = kElevenLabsModels,
    .default_model = "scribe_v1",
    .languages = kAutoOnly,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 100,
    .audio_formats = kCommonFormats,
    .transcription_endpoint = "/v1/speech-to-text",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

// The default, "async", comes second: callers must ask default_model() and not take the first
// entry of the list.
constexpr std::string_view kSonioxModels[] = {"realtime", "async"};
// The endpoint is the bare "/v1" prefix, not the path of a single operation.
constexpr DescriptorValues kSoniox = {
    .provider_id = "soniox",
    .display_name = "Soniox",
    .models = kSonioxModels,
    .default_model = "async",
    .languages = kAutoOnly,
    .requires_api_key = true,
    .processing_mode = ProcessingMode::upload_then_collect,
    .max_file_size_mb = 100,
    .audio_formats = kUploadFormats,
    .transcription_endpoint = "/v1",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

// "whisper-large-v3-turbo" is in Groq's list as well, so a model name alone does not identify its
// provider.
constexpr std::string_view kLocalModels[] = {"sensevoice-small", "whisper-large-v3-turbo",
                                             "paraformer-zh", "paraformer-en",
                                             "parakeet-tdt-0.6b-v3"};
constexpr std::string_view kLocalLanguages[] = {"auto", "zh-Hans", "zh-Hant", "yue",
                                                "en",   "ja",      "ko"};
constexpr std::string_view kLocalFormats[] = {"wav"};
constexpr DescriptorValues kLocal = {
    .provider_id = "local",
    .display_name = "Local Models",
    .models = kLocalModels,
    .default_model = "sensevoice-small",
    .languages = kLocalLanguages,
    .requires_api_key = false,
    .processing_mode = ProcessingMode::in_request,
    .max_file_size_mb = 120,
    .audio_formats = kLocalFormats,
    .transcription_endpoint = "local://sensevoice",
    .chat_completions_endpoint = std::nullopt,
    .chat_completions_model = std::nullopt,
};

// Lengths count bytes of the trimmed key.
bool has_min_length(std::string_view key, std::size_t min_bytes) {
  // Trimming comes first, so white space around a pasted key does not count towards the minimum.
  return unicode::trim(key).size() >= min_bytes;
}

// The minimum includes the prefix: with 11 bytes and "gsk_", at least 7 bytes must follow the
// prefix, so a 10-byte key fails even when it starts correctly.
bool has_min_length_and_prefix(std::string_view key, std::size_t min_bytes,
                               std::string_view prefix) {
  const std::string_view trimmed = unicode::trim(key);
  return trimmed.size() >= min_bytes && trimmed.starts_with(prefix);
}

// Answers every operation but the key form check from its constant table.
template <const DescriptorValues& kValues>
class TableDescriptor : public ProviderDescriptor {
 public:
  // The table-backed overrides are final, so a provider's class can add its key check but cannot
  // depart from its table.
  std::string_view provider_id() const final { return kValues.provider_id; }
  std::string_view display_name() const final { return kValues.display_name; }
  std::vector<std::string_view> supported_models() const final { return to_vector(kValues.models); }
  std::string_view default_model() const final { return kValues.default_model; }
  std::vector<std::string_view> supported_languages() const final {
    return to_vector(kValues.languages);
  }
  bool requires_api_key() const final { return kValues.requires_api_key; }
  ProcessingMode processing_mode() const final { return kValues.processing_mode; }
  std::uint32_t max_file_size_mb() const final { return kValues.max_file_size_mb; }
  std::vector<std::string_view> supported_audio_formats() const final {
    return to_vector(kValues.audio_formats);
  }
  std::string_view transcription_endpoint() const final { return kValues.transcription_endpoint; }
  std::optional<std::string_view> chat_completions_endpoint() const final {
    return kValues.chat_completions_endpoint;
  }
  bool uses_chat_completions(std::string_view model) const final {
    // An empty optional is unequal to any string, so tables without a chat-completions model
    // answer false with no separate test. An empty model name does not match them either.
    return kValues.chat_completions_model == model;
  }
};

// The table is the template argument, so each provider gets a base class of its own and its
// objects need no data members.
class GroqDescriptor final : public TableDescriptor<kGroq> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    return has_min_length_and_prefix(key, 11, "gsk_");
  }
};

class QwenDescriptor final : public TableDescriptor<kQwen> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    // The same total as Groq's, but the shorter prefix means that at least 8 bytes must follow it.
    return has_min_length_and_prefix(key, 11, "sk-");
  }
};

class MistralDescriptor final : public TableDescriptor<kMistral> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    // No prefix is tested, so a pass says only that the trimmed text is long enough.
    return has_min_length(key, 11);
  }
};

class AssemblyAIDescriptor final : public TableDescriptor<kAssemblyAi> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    // The highest minimum among the descriptors: 20 bytes fail, 21 pass.
    return has_min_length(key, 21);
  }
};

// The Volcano Engine "key" is the credentials JSON; only `app_id` and `token` count here (the
// saving paths normalise other token names first).
class VolcanoEngineDescriptor final : public TableDescriptor<kVolcano> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    const std::string_view trimmed = unicode::trim(key);
    // Blank text is refused here, before the credentials parser is called.
    if (trimmed.empty()) return false;
    const auto credentials = parse_volcano_engine_credentials(trimmed);
    // The parse result is tested before it is dereferenced, so text that does not parse gives
    // false, as does an empty app_id or token.
    return credentials && !credentials->app_id.empty() && !credentials->token.empty();
  }
};

class ElevenLabsDescriptor final : public TableDescriptor<kElevenLabs> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    return has_min_length(key, 11);
  }
};

class SonioxDescriptor final : public TableDescriptor<kSoniox> {
 public:
  bool validate_api_key_format(std::string_view key) const override {
    return has_min_length(key, 11);
  }
};

// Needs no key: any text will do, the empty one included.
class LocalModelDescriptor final : public TableDescriptor<kLocal> {
 public:
  bool validate_api_key_format(std::string_view /*key*/) const override { return true; }
};

}  // namespace

// Each call makes new objects, but they carry no state, so descriptors from different calls answer
// alike. A further provider needs a table, a class with its key form check and an entry here.
std::vector<std::shared_ptr<const ProviderDescriptor>> builtin_provider_descriptors() {
  return {
      std::make_shared<GroqDescriptor>(),          std::make_shared<QwenDescriptor>(),
      std::make_shared<MistralDescriptor>(),       std::make_shared<AssemblyAIDescriptor>(),
      std::make_shared<VolcanoEngineDescriptor>(), std::make_shared<ElevenLabsDescriptor>(),
      std::make_shared<SonioxDescriptor>(),        std::make_shared<LocalModelDescriptor>(),
  };
}

}  // namespace murmurpad::core
