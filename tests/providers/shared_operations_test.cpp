// The operations every service shares: transcribe-and-report, transcribe with the stored
// settings, the translation target and the fallback settings, with the usage-event and tray
// hooks recording what reaches them.
#include <gtest/gtest.h>

#include <mutex>

#include "core/provider_manager.hpp"
#include "providers/fallback_settings.hpp"
#include "providers/service_hooks.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"
#include "telemetry/redaction.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::providers {
namespace {

using murmurpad::testing::StandInReply;
using testing::kGroqKey;

// One usage event as the sender hook received it. The JSON type is the ordered one because a test
// compares the order of the parameters, which a sorting object would lose.
struct SentEvent {
  std::string name;
  nlohmann::ordered_json params;
};

// What the hooks saw: they are installed once per process, and each test starts from nothing.
struct Hooks {
  std::mutex mutex;
  std::vector<SentEvent> events;
  int tray_starts = 0;
  int tray_stops = 0;

  // Returns a copy made under the lock, so a test can go through the events while a task on the
  // runtime may still add one.
  std::vector<SentEvent> sent() {
    std::lock_guard lock(mutex);
    return events;
  }
  // What the tests before this one left.
  void forget() {
    std::lock_guard lock(mutex);
    events.clear();
    tray_starts = 0;
    tray_stops = 0;
  }
};

// Installs the hooks on the first call and returns the same record on each call. The callbacks
// find the record through hooks() when they fire; calling hooks() while the installer itself runs
// would re-enter the initialization of a static, which is undefined.
Hooks& hooks() {
  static Hooks instance;
  static const bool installed = [] {
    set_usage_event_sender(
        [](std::string name, nlohmann::ordered_json params) -> boost::asio::awaitable<void> {
          std::lock_guard lock(hooks().mutex);
          hooks().events.push_back({std::move(name), std::move(params)});
          co_return;
        });
    set_tray_transcribing_indicator({[] { ++hooks().tray_starts; }, [] { ++hooks().tray_stops; }});
    return true;
  }();
  (void)installed;
  return instance;
}

// Gives a test an empty hook record and the Groq and Mistral services. The provider selection
// outlives the fixture, so it is read while the members are built and put back in the destructor
// body, when provider_before_ and the private home still exist.
class SharedOperations : public testing::ServiceTest {
 protected:
  // The first construction also installs the hooks, before the test body can make a call that
  // would fire them.
  SharedOperations() { hooks().forget(); }
  // The process's provider manager keeps the provider a test chose; the next test starts from the
  // one before.
  ~SharedOperations() override {
    (void)core::global_provider_manager()->set_current_provider(provider_before_);
  }
  const TranscriptionService& groq = transcription_service(core::ApiProvider::Groq);
  const TranscriptionService& mistral = transcription_service(core::ApiProvider::Mistral);

  void write_setting(std::string_view name, std::string_view text) {
    murmurpad::testing::write_file(home.data_dir() / name, text);
  }

 private:
  const std::string provider_before_ = core::global_provider_manager()->get_current_provider();
};

TEST_F(SharedOperations, ACredentialsFailureEndsBeforeAnythingElse) {
  // No Mistral key has been stored. Both entry points must stop at that, so the checks below find
  // no usage event, no tray start and no request at the server.
  const auto result =
      run(mistral.transcribe_with_fallback_settings(audio_path, state, 0.5F, false));
  EXPECT_EQ(result.error(),
            "Failed to get credentials for mistral: Unable to get Mistral API key: Mistral API "
            "key file does not exist. Please configure Mistral API key in settings");
  const auto reported = run(mistral.transcribe_and_report(audio_path, state, {}));
  EXPECT_TRUE(reported.error().starts_with("Failed to get credentials for mistral: "));
  EXPECT_TRUE(hooks().sent().empty());
  EXPECT_EQ(hooks().tray_starts, 0);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SharedOperations, ASuccessIsReportedWithItsParametersInOrder) {
  state.groq_api_key->set(kGroqKey);
  server->on("POST", "/openai/v1/audio/transcriptions", StandInReply::json(R"({"text":"  "})"));
  // The vocabulary has two entries: the line ends may be \r\n, and the empty line between "one"
  // and "two" is not counted, which gives the length of 2 below.
  const TranscriptionOptions options("whisper-large-v3", "en", "one\r\n\n  two  \r\n", 0.2F);
  const auto result = run(groq.transcribe_and_report(audio_path, state, options));
  // A blank transcript is returned as the provider gave it, and is a success.
  EXPECT_EQ(result.value(), "  ");
  const auto events = hooks().sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "transcription_success");
  std::vector<std::string> keys;
  for (const auto& [key, value] : events[0].params.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "input_language", "vocabulary_length",
                                            "processing_time_seconds", "provider_id"}));
  EXPECT_EQ(events[0].params["model"], "whisper-large-v3");
  EXPECT_EQ(events[0].params["input_language"], "en");
  EXPECT_EQ(events[0].params["vocabulary_length"], 2);
  // Exactly zero, because processing time is taken from the fake clock and nothing advances it
  // during this call.
  EXPECT_EQ(events[0].params["processing_time_seconds"], 0.0);
  EXPECT_EQ(events[0].params["provider_id"], "groq");
  // The temperature goes out as the short text 0.2, not as the digits that 0.2F shows once widened
  // to double, 0.200000003.
  EXPECT_EQ(server->requests().at(0).parts.at(4).content, "0.2");
}

TEST_F(SharedOperations, AFailureIsReportedClassifiedAndRedacted) {
  state.mistral_api_key->set(testing::kMistralKey);
  std::string wide;
  // Each of these characters takes four bytes in UTF-8, so the 200 make 800 bytes, and a cut by
  // bytes would give a different count from a cut by characters.
  for (int i = 0; i < 200; ++i) wide += "🎤";
  const std::string body = R"({"error":"no speech in /home/me/rec.wav )" + wide + R"("})";
  server->on("POST", "/v1/audio/transcriptions", StandInReply::text(body, 422));
  const TranscriptionOptions options("voxtral-mini-latest", "en", "");
  // The 422 answer is tried again after 2 s and again after 4 s before the call gives up. The
  // waits are checked to the millisecond, so a changed retry delay fails here.
  const auto result = run_with_waits(mistral.transcribe_and_report(audio_path, state, options),
                                     {std::chrono::seconds(2), std::chrono::seconds(4)});
  // The caller gets the provider's text unchanged; the event the redacted one, which is cut by
  // characters, so a text of wide characters keeps its 200 characters.
  EXPECT_EQ(result.error(),
            "所有重试都失败了。最后的错误: API request failed with status 422 Unprocessable "
            "Entity: " +
                body);
  const auto events = hooks().sent();
  // The repeated attempts add up to one event, sent for the final outcome and not for each try.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "transcription_error");
  EXPECT_EQ(events[0].params["error_type"], "api_key_error");
  const std::string message = events[0].params["error_message"];
  EXPECT_EQ(message.find("/home/me"), std::string::npos);
  EXPECT_EQ(message, telemetry::redact_sensitive_text(result.error()));
  // The 200 characters that are kept and three more added by the cut. A cut by bytes would leave
  // far fewer characters.
  EXPECT_EQ(unicode::scalar_count(message), 203u);
  EXPECT_EQ(events[0].params["provider_id"], "mistral");
}

TEST_F(SharedOperations, FallbackSettingsComeFromTheSelectedProvider) {
  state.mistral_api_key->set(testing::kMistralKey);
  // The spaces and the line end around the stored model name must be gone when it reaches the
  // request, as the check of part 1 shows.
  write_setting("groq_model.txt", "  whisper-large-v3 \n");
  write_setting("input_language.txt", "de\n");
  write_setting("vocabulary.txt", "alpha\nbeta\n");
  server->on("POST", "/v1/audio/transcriptions", StandInReply::json(R"({"text":"hallo welt"})"));
  // Groq is selected, so its model goes to Mistral, and the temperature with it.
  const auto result = run(mistral.transcribe_with_fallback_settings(audio_path, state, 0.5F, true));
  ASSERT_TRUE(result) << result.error();
  // The parts are checked by position, so a part added or moved in the Mistral form changes these
  // indexes: model at 1, granularities at 2, temperature at 3, language at 4.
  const auto parts = server->requests().at(0).parts;
  EXPECT_EQ(parts.at(1).content, "whisper-large-v3");
  EXPECT_EQ(parts.at(2).name, "timestamp_granularities");
  EXPECT_EQ(parts.at(3).content, "0.5");
  EXPECT_EQ(parts.at(4).content, "de");
  EXPECT_EQ(hooks().tray_starts, 1);
  EXPECT_EQ(hooks().tray_stops, 1);
  const auto events = hooks().sent();
  ASSERT_EQ(events.size(), 1u);
  // The language and the vocabulary come from the files here, since the test puts nothing in the
  // caches of the state. The two lines alpha and beta count as 2.
  EXPECT_EQ(events[0].params["input_language"], "de");
  EXPECT_EQ(events[0].params["vocabulary_length"], 2);
  EXPECT_TRUE(logged("🔍 [FALLBACK] 获取模型，当前提供者: Groq"));
  EXPECT_TRUE(logged("🔍 [FALLBACK] Groq模型: whisper-large-v3"));
}

TEST_F(SharedOperations, ADroppedCallStillTurnsTheTrayIndicatorOff) {
  state.groq_api_key->set(kGroqKey);
  server->on("POST", "/openai/v1/audio/transcriptions", StandInReply::stalled());
  auto handle = start(groq.transcribe_with_fallback_settings(audio_path, state, {}, false));
  // The abort has to hit a call that is in flight. Once the server has seen the request, the call
  // hangs on the stalled reply and the indicator is already on.
  ASSERT_TRUE(server->wait_for_requests(1));
  EXPECT_EQ(hooks().tray_starts, 1);
  // An aborted task has no transcript to give, so its outcome is dropped. The wait is still
  // needed: it lets the task unwind, and turn the indicator off, before the count is read.
  handle.abort();
  (void)handle.wait();
  EXPECT_EQ(hooks().tray_stops, 1);
  // The server notices the closed connection on its own time, so this waits for it instead of
  // reading a count at once.
  EXPECT_TRUE(server->wait_for_dropped_connections(1));
}

TEST_F(SharedOperations, TheTranslationTargetNamesALanguageOrNothing) {
  struct Case {
    const char* stored;
    std::optional<std::string> target;
  };
  // The words for no translation are matched without regard to case or outer spaces, so "  none
  // \n" gives no target. A real target is only trimmed: zh-Hant keeps its capital letter.
  const Case cases[] = {{"Auto", std::nullopt},     {"  none \n", std::nullopt},
                        {"Disabled", std::nullopt}, {"", std::nullopt},
                        {"  ja \n", "ja"},          {"zh-Hant", "zh-Hant"}};
  for (const Case& c : cases) {
    write_setting("voice_translation_target_language.txt", c.stored);
    EXPECT_EQ(resolve_translation_target(), c.target) << c.stored;
  }
}

TEST_F(SharedOperations, FallbackModelsPerProvider) {
  // With no file, a blank file or bytes that are not valid UTF-8, Groq falls back to the same
  // default model.
  EXPECT_EQ(resolve_fallback_model(), "whisper-large-v3-turbo");
  write_setting("groq_model.txt", " \n ");
  EXPECT_EQ(resolve_fallback_model(), "whisper-large-v3-turbo");
  EXPECT_TRUE(logged("🔍 [FALLBACK] Groq模型: whisper-large-v3-turbo"));
  write_setting("groq_model.txt", "\xff\xfe");
  EXPECT_EQ(resolve_fallback_model(), "whisper-large-v3-turbo");

  struct Case {
    const char* provider;
    const char* file;
    const char* stored;
    const char* model;
  };
  // Volcano Engine maps bigmodel and BigModel-Flash to bigmodel-standard, but keeps
  // SeedASR-Standard with its capitals. Mistral and Qwen keep the stored name, trimmed. For
  // ElevenLabs and AssemblyAI an unknown name gives the default, and so does an empty file for the
  // local provider.
  const Case cases[] = {
      {"volcanoengine", "volcanoengine_model.txt", " BigModel-Flash \n", "bigmodel-standard"},
      {"volcanoengine", "volcanoengine_model.txt", "bigmodel", "bigmodel-standard"},
      {"volcanoengine", "volcanoengine_model.txt", "bigmodel-streaming", "bigmodel-streaming"},
      {"volcanoengine", "volcanoengine_model.txt", " SeedASR-Standard ", "SeedASR-Standard"},
      {"mistral", "mistral_model.txt", "voxtral-mini-latest\n", "voxtral-mini-latest"},
      {"qwen", "qwen_model.txt", " qwen3-asr-flash-x ", "qwen3-asr-flash-x"},
      {"elevenlabs", "elevenlabs_model.txt", "other", "scribe_v1"},
      {"assemblyai", "assemblyai_model.txt", "other", "universal"},
      {"local", "local_model.txt", "", "sensevoice-small"},
  };
  for (const Case& c : cases) {
    // The selection decides which model file is read, so it is made before each resolve. ASSERT
    // stops the test if the manager refuses the name, since later rows would then test the wrong
    // provider.
    ASSERT_TRUE(core::global_provider_manager()->set_current_provider(c.provider));
    write_setting(c.file, c.stored);
    EXPECT_EQ(resolve_fallback_model(), c.model) << c.provider << " " << c.stored;
  }
  EXPECT_TRUE(logged("🔍 [FALLBACK] AssemblyAI using default model: universal"));
  EXPECT_TRUE(logged("🔍 [FALLBACK] Local 模型: sensevoice-small"));
}

TEST_F(SharedOperations, LanguageAndVocabularyPreferTheStateCaches) {
  write_setting("input_language.txt", "fr");
  write_setting("vocabulary.txt", "stored");
  // An empty cache value means different things for the two settings: the language then comes from
  // the file, while an empty vocabulary is a real choice and hides the file. Only a cache without
  // a value lets the stored vocabulary through.
  state.input_language->set("");
  state.vocabulary->set("");
  EXPECT_EQ(input_language_or_auto(state), "fr");
  EXPECT_EQ(vocabulary_or_empty(state), "");
  state.input_language->set("ko");
  EXPECT_EQ(input_language_or_auto(state), "ko");
  state.vocabulary->set(std::nullopt);
  EXPECT_EQ(vocabulary_or_empty(state), "stored");
}

}  // namespace
}  // namespace murmurpad::providers
