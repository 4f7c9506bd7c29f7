/*
 * Pins down what the built-in provider descriptors answer and how the registry finds them. The
 * descriptor tests go through descriptor(), which looks ids up in one registry shared by them all,
 * while the registry tests build their own so that they can inspect or change it freely.
 * RenamedDescriptor serves the replacement test, where two objects must carry the same id and
 * still be told apart by their display names.
 */
#include "core/provider_descriptor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/provider_registry.hpp"

namespace murmurpad::core {
namespace {

std::shared_ptr<const ProviderDescriptor>
descriptor(std::string_view provider_id) {
  // Built on the first call and kept until the process ends, so the cases do not each need a new
  // registry.
  static const ProviderRegistry registry = build_provider_registry();
  auto found = registry.lookup_provider_descriptor(provider_id);
  // This only records a failure, because a fatal ASSERT cannot be used in a function that returns
  // a value. Callers dereference the result at once, so they must pass a registered id.
  EXPECT_NE(found, nullptr) << provider_id;
  return found;
}

TEST(ProviderDescriptorTest, KeyFormatChecks) {
  struct Case {
    std::string_view provider;
    // An owning string, since some rows build their key at run time, such as std::string(20, 'a');
    // a view would point at a temporary that is gone when the loop runs.
    std::string key;
    bool accepted;
  };
  // The rows sit on both sides of each length limit. "gsk_1234567" is 4 + 7 = 11 bytes and passes,
  // while " \tgsk_123456\r\n" is 14 bytes but trims to 10 and fails. The ideographic space takes 3
  // bytes in UTF-8, so that key has 13 bytes before trimming and 10 after. For AssemblyAI 20
  // characters are too few and 21 enough, and newlines around the 20 do not help. The Volcano
  // Engine array row shows that the two values may also come by position, without names.
  const Case cases[] = {
      // Groq: at least 11 bytes after trimming, with the vendor prefix.
      {"groq", "gsk_123456", false},
      {"groq", "gsk_1234567", true},
      {"groq", "  gsk_1234567\n", true},
      {"groq", " \tgsk_123456\r\n", false},
      {"groq", "xsk_1234567", false},
      {"groq", "GSK_1234567", false},
      // Trimming is Unicode White_Space: an ideographic space does not make the
      // key long enough.
      {"groq", "gsk_123456\u3000", false},
      // Qwen: at least 11 bytes with its three-character prefix.
      {"qwen", "sk-1234567", false},
      {"qwen", "sk-12345678", true},
      {"qwen", "gsk_1234567", false},
      // Length only.
      {"mistral", "0123456789", false},
      {"mistral", "01234567890", true},
      {"elevenlabs", "0123456789", false},
      {"elevenlabs", "01234567890", true},
      {"soniox", " 0123456789 ", false},
      {"soniox", "01234567890", true},
      {"assemblyai", std::string(20, 'a'), false},
      {"assemblyai", std::string(21, 'a'), true},
      {"assemblyai", "\n" + std::string(20, 'a') + "\n", false},
      // Volcano Engine: the credentials JSON with a non-empty app_id and token.
      {"volcanoengine", R"({"app_id":"123","token":"abc"})", true},
      {"volcanoengine", R"(  {"token":"abc","app_id":"123","cluster":"x"} )",
       true},
      {"volcanoengine", R"(["123","abc"])", true},
      {"volcanoengine", R"({"app_id":"123","token":""})", false},
      {"volcanoengine", R"({"app_id":"","token":"abc"})", false},
      {"volcanoengine", R"({"app_id":"123","access_key":"abc"})", false},
      {"volcanoengine", R"({"app_id":"123","access_token":"abc"})", false},
      {"volcanoengine", R"({"app_id":"123","token":"abc"} trailing)", false},
      {"volcanoengine", "not json at all", false},
      {"volcanoengine", "   ", false},
      // Local needs no key.
      {"local", "", true},
      {"local", "anything", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(descriptor(c.provider)->validate_api_key_format(c.key),
              c.accepted)
        << c.provider << " key \"" << c.key << "\"";
  }
}

TEST(ProviderDescriptorTest, FixedValuesPerProvider) {
  struct Case {
    std::string_view provider;
    std::string_view display_name;
    std::string_view default_model;
    bool requires_api_key;
    ProcessingMode mode;
    std::uint32_t max_file_size_mb;
    std::string_view transcription_endpoint;
    // std::nullopt stands for a provider without a chat completions route.
    std::optional<std::string_view> chat_completions_endpoint;
  };
  using enum ProcessingMode;
  const Case cases[] = {
      {"groq", "Groq", "whisper-large-v3", true, in_request, 25,
       "/openai/v1/audio/transcriptions", "/openai/v1/chat/completions"},
      {"qwen", "Qwen ASR", "qwen3-asr-flash", true, in_request, 10,
       "/api/v1/services/aigc/multimodal-generation/generation", std::nullopt},
      {"mistral", "Mistral", "voxtral-mini-latest", true, in_request, 25,
       "/v1/audio/transcriptions", "/v1/chat/completions"},
      {"assemblyai", "AssemblyAI", "universal", true, upload_then_collect, 500,
       "/v2/upload", std::nullopt},
      {"volcanoengine", "Volcengine", "seedasr-streaming", true, in_request,
       100, "/api/v3/auc/bigmodel/submit", std::nullopt},
      {"elevenlabs", "ElevenLabs", "scribe_v1", true, in_request, 100,
       "/v1/speech-to-text", std::nullopt},
      {"soniox", "Soniox", "async", true, upload_then_collect, 100, "/v1",
       std::nullopt},
      {"local", "Local Models", "sensevoice-small", false, in_request, 120,
       "local://sensevoice", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.provider));
    const auto d = descriptor(c.provider);
    EXPECT_EQ(d->provider_id(), c.provider);
    EXPECT_EQ(d->display_name(), c.display_name);
    EXPECT_EQ(d->default_model(), c.default_model);
    // Kept in a variable because supported_models() returns a new vector on each call, and find()
    // and end() must refer to the same one.
    const auto models = d->supported_models();
    EXPECT_NE(std::ranges::find(models, c.default_model), models.end());
    EXPECT_EQ(d->requires_api_key(), c.requires_api_key);
    EXPECT_EQ(d->processing_mode(), c.mode);
    EXPECT_EQ(d->max_file_size_mb(), c.max_file_size_mb);
    EXPECT_EQ(d->transcription_endpoint(), c.transcription_endpoint);
    EXPECT_EQ(d->chat_completions_endpoint(), c.chat_completions_endpoint);
    // Here the formats are only required to exist; the next test checks the exact list for local.
    EXPECT_FALSE(d->supported_audio_formats().empty());
  }
}

// The descriptors keep lists of their own where they differ from the shared
// catalogue.
TEST(ProviderDescriptorTest, VolcanoEngineAndLocalLists) {
  using Texts = std::vector<std::string_view>;
  // Vectors compare element by element, so the order counts as well as the content. The default,
  // seedasr-streaming, is fourth here, so the first entry must not be taken for the default.
  EXPECT_EQ(descriptor("volcanoengine")->supported_models(),
            (Texts{"bigmodel-standard", "bigmodel-streaming",
                   "seedasr-standard", "seedasr-streaming", "bigmodel"}));
  EXPECT_EQ(descriptor("volcanoengine")->supported_languages(),
            (Texts{"zh-Hans", "en", "ja", "ko", "fr", "de", "es", "it", "ru",
                   "pt", "id", "fil", "ms", "th", "ar"}));
  EXPECT_EQ(descriptor("local")->supported_models(),
            (Texts{"sensevoice-small", "whisper-large-v3-turbo",
                   "paraformer-zh", "paraformer-en", "parakeet-tdt-0.6b-v3"}));
  EXPECT_EQ(descriptor("soniox")->supported_languages(), Texts{"auto"});
  EXPECT_EQ(descriptor("local")->supported_audio_formats(), Texts{"wav"});
}

TEST(ProviderDescriptorTest, ChatCompletionsOnlyForTheExactMistralModel) {
  EXPECT_TRUE(
      descriptor("mistral")->uses_chat_completions("voxtral-small-latest"));
  EXPECT_FALSE(
      descriptor("mistral")->uses_chat_completions("Voxtral-Small-Latest"));
  EXPECT_FALSE(
      descriptor("mistral")->uses_chat_completions("voxtral-mini-latest"));
  // Groq has a chat completions endpoint as well, yet the answer is no: the presence of an
  // endpoint does not decide the route.
  EXPECT_FALSE(descriptor("groq")->uses_chat_completions("whisper-large-v3"));
  // The very model name that mistral accepts is refused under another provider, so the name alone
  // does not decide either.
  EXPECT_FALSE(
      descriptor("qwen")->uses_chat_completions("voxtral-small-latest"));
}

TEST(ProviderRegistryTest, BuiltInsInOrderAndKeyedExactly) {
  // Has to stay in scope as long as ids, whose views may point into these descriptors.
  const auto builtins = builtin_provider_descriptors();
  std::vector<std::string_view> ids;
  for (const auto &d : builtins)
    ids.push_back(d->provider_id());
  EXPECT_EQ(ids, (std::vector<std::string_view>{
                     "groq", "qwen", "mistral", "assemblyai", "volcanoengine",
                     "elevenlabs", "soniox", "local"}));

  const ProviderRegistry registry = build_provider_registry();
  for (std::string_view id : ids) {
    // The ASSERT ends the test before the next line could dereference null.
    ASSERT_NE(registry.lookup_provider_descriptor(id), nullptr) << id;
    EXPECT_EQ(registry.lookup_provider_descriptor(id)->provider_id(), id);
  }
  // Lookup neither trims nor ignores case. Near misses and the empty id give null, not a fallback
  // descriptor, so callers have to check the result.
  for (std::string_view id :
       {"Groq", "GROQ", " groq", "local-models", "sensevoice", ""}) {
    EXPECT_EQ(registry.lookup_provider_descriptor(id), nullptr) << id;
  }
}

// A stand-in that reuses the groq values under a chosen identifier.
class RenamedDescriptor final : public ProviderDescriptor {
public:
  RenamedDescriptor(std::string id, std::string display_name)
      : id_(std::move(id)), display_name_(std::move(display_name)) {}
  // The view points into id_, so it is valid only while this descriptor lives. The same holds for
  // display_name().
  std::string_view provider_id() const override { return id_; }
  std::string_view display_name() const override { return display_name_; }
  std::vector<std::string_view> supported_models() const override {
    return base_->supported_models();
  }
  std::string_view default_model() const override {
    return base_->default_model();
  }
  std::vector<std::string_view> supported_languages() const override {
    return base_->supported_languages();
  }
  // Unlike groq, this one needs no key and accepts whatever it is given; only the model and
  // language lists and the default model come from base_.
  bool requires_api_key() const override { return false; }
  bool validate_api_key_format(std::string_view) const override { return true; }
  ProcessingMode processing_mode() const override {
    return ProcessingMode::in_request;
  }
  std::uint32_t max_file_size_mb() const override { return 1; }
  std::vector<std::string_view> supported_audio_formats() const override {
    return {"wav"};
  }
  std::string_view transcription_endpoint() const override { return "/"; }
  std::optional<std::string_view> chat_completions_endpoint() const override {
    return std::nullopt;
  }
  bool uses_chat_completions(std::string_view) const override { return false; }

private:
  std::string id_;
  std::string display_name_;
  // Looked up through descriptor() when the object is built, and co-owned, so the descriptor it
  // forwards to cannot go away before it.
  std::shared_ptr<const ProviderDescriptor> base_ = descriptor("groq");
};

TEST(ProviderRegistryTest,
     RegisteringTheSameIdReplacesAndReleasesTheEarlierDescriptor) {
  ProviderRegistry registry;
  auto first = std::make_shared<const RenamedDescriptor>("custom", "First");
  // Watches the first descriptor without owning it, so it shows when the last owner lets go.
  const std::weak_ptr<const ProviderDescriptor> first_watch = first;
  // Moved in, not copied: a reference left in first would keep the object alive and the expired()
  // check below would fail.
  registry.register_provider_descriptor(std::move(first));
  registry.register_provider_descriptor(
      std::make_shared<const RenamedDescriptor>("custom", "Second"));

  ASSERT_NE(registry.lookup_provider_descriptor("custom"), nullptr);
  EXPECT_EQ(registry.lookup_provider_descriptor("custom")->display_name(),
            "Second");
  EXPECT_TRUE(first_watch.expired());
  // A plain ProviderRegistry holds just what was registered; the built-in ids come from
  // build_provider_registry().
  EXPECT_EQ(registry.lookup_provider_descriptor("groq"), nullptr);
}

} // namespace
} // namespace murmurpad::core
