// From a finished recording to the queue, and the batch dispatch's refusals: real files in a
// private HOME, a stand-in of Groq, and a real recording from a test microphone.
#include "transcription/recording_preparation.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/recorded_audio.hpp"
#include "core/provider_manager.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "providers/post_processing.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "support/file_size_limit.hpp"
#include "support/pulse_session.hpp"
#include "transcription/batch_dispatch.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::StandInReply;
using testing::kGroqKey;
using testing::kTranscriptionsPath;
using testing::session;
using testing::TranscriptionTest;

struct WavInfo {
  int rate = 0;
  int channels = 0;
  sf_count_t frames = 0;
};

WavInfo read_wav(const std::string& bytes, const std::filesystem::path& scratch) {
  murmurpad::testing::write_file(scratch, bytes);
  SF_INFO info{};
  SNDFILE* file = sf_open(scratch.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_close(file);
  return WavInfo{info.samplerate, info.channels, info.frames};
}

class PreparationTest : public TranscriptionTest {
 protected:
  Result<> prepare(const core::SessionId& id, std::vector<float> samples, std::uint32_t rate) {
    sessions::TraceContext trace;
    trace.request_id = "request-" + id;
    return run(transcribe_audio_data(*manager, sessions::recording_environment(), trace, id,
                                     std::move(samples), rate));
  }
  std::filesystem::path history_copy(const core::SessionId& id) const {
    return home.data_dir() / "audio_history" / (id + ".wav");
  }
};

TEST_F(PreparationTest, TheDispatchRefusesWhatItCannotRouteWithoutARequestOrAFileLeft) {
  struct Case {
    const char* provider;
    const char* key;
    std::string error;
  };
  const Case cases[] = {
      {"groq", "", "❌ [TRANSCRIPTION SYSTEM] API密钥为空！Provider: groq, 请在设置中配置API密钥"},
      {"Groq", kGroqKey, "Unknown provider: Groq"},
      {"sensevoice", "", "Unknown provider: sensevoice"},
      {"nobody", "",
       "❌ [TRANSCRIPTION SYSTEM] API密钥为空！Provider: nobody, 请在设置中配置API密钥"},
  };
  auto dispatch = [&](const char* provider, const char* key) {
    TranscriptionRequest request{.api_key = key,
                                 .model = "whisper-large-v3",
                                 .language = "auto",
                                 .vocabulary = "",
                                 .provider_id = provider,
                                 .target_language = std::nullopt,
                                 .temperature = 0.1f};
    return run(dispatch_batch_transcription(recording(session(1), 0.5).segments[0].wav_data,
                                            std::move(request), std::nullopt));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    auto outcome = dispatch(c.provider, c.key);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_TRUE(temp_wavs().empty());
  }
  // A disk that takes the new file but not the recording: the half-written file is removed and
  // the recording is sent from memory, whole.
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"from memory"})"));
  Result<BatchTranscriptionResult> outcome;
  {
    const murmurpad::testing::FileSizeLimit full_disk(4096);
    outcome = dispatch("groq", kGroqKey);
  }
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(temp_wavs().empty());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto sent = std::ranges::find(requests[0].parts, std::string("file"),
                                      &murmurpad::testing::RecordedPart::name);
  ASSERT_NE(sent, requests[0].parts.end());
  EXPECT_EQ(sent->content, recording(session(1), 0.5).segments[0].wav_data);
}

// DashScope's two regions as loopback stand-ins: the key is refused on the mainland and
// accepted internationally, where the recording is uploaded and transcribed.
TEST_F(PreparationTest, AQwenDictationIsSentToTheRegionThatAcceptsItsKey) {
  constexpr const char* kQwenKey = "sk-qwen-test-0123456789";
  constexpr const char* kUploads = "/api/v1/uploads";
  constexpr const char* kGeneration = "/api/v1/services/aigc/multimodal-generation/generation";
  murmurpad::testing::HttpStandIn mainland;
  murmurpad::testing::HttpStandIn international;
  const murmurpad::testing::ScopedEnv mainland_url("MURMURPAD_QWEN_MAINLAND_BASE_URL",
                                                   mainland.base_url());
  const murmurpad::testing::ScopedEnv international_url("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL",
                                                        international.base_url());
  const nlohmann::ordered_json policy{{"output",
                                       {{"oss_access_key_id", "AK"},
                                        {"signature", "SIG"},
                                        {"policy", "POLICY"},
                                        {"upload_dir", "dashscope/2026/"},
                                        {"upload_host", international.base_url() + "/oss"},
                                        {"x_oss_object_acl", "private"},
                                        {"x_oss_forbid_overwrite", "true"}}},
                                      {"request_id", "r-1"}};
  const nlohmann::json reply{
      {"output", {{"choices", {{{"message", {{"content", {{{"text", "你好。"}}}}}}}}}}}};
  mainland.on("GET", kUploads, StandInReply::text("no", 401));
  international.on("GET", kUploads, StandInReply::json(policy.dump()));
  international.on("POST", "/oss", StandInReply::text(""));
  international.on("POST", kGeneration, StandInReply::json(reply.dump()));
  const std::string wav = recording(session(1), 0.5).segments[0].wav_data;
  auto dispatch = [&] {
    TranscriptionRequest request{.api_key = kQwenKey,
                                 .model = " qwen3-asr-flash-realtime ",
                                 .language = "zh",
                                 .vocabulary = "",
                                 .provider_id = "qwen",
                                 .target_language = std::nullopt,
                                 .temperature = 0.1f};
    return run(dispatch_batch_transcription(wav, std::move(request), std::nullopt));
  };

  auto outcome = dispatch();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->text, "你好。");
  EXPECT_TRUE(logged("[TRANSCRIPTION SYSTEM] Qwen endpoint resolved to International (127.0.0.1)"));
  ASSERT_EQ(mainland.requests().size(), 1u);
  std::vector<std::string> paths;
  for (const auto& request : international.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{kUploads, kUploads, "/oss", kGeneration}));
  const auto generation = international.requests().back();
  EXPECT_EQ(generation.header("Authorization"), "Bearer " + std::string(kQwenKey));
  const auto body = nlohmann::json::parse(generation.body);
  EXPECT_EQ(body.at("model"), "qwen3-asr-flash");
  EXPECT_TRUE(temp_wavs().empty());

  // A key that no region accepts ends the dispatch with the probe's own text; nothing is sent.
  international.on("GET", kUploads, StandInReply::text("no", 401));
  outcome = dispatch();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with(
      "Failed to validate Qwen API key against available regions:\nEndpoint " +
      mainland.base_url() + " returned status 401"))
      << outcome.error();
  EXPECT_EQ(international.requests().back().path, kUploads);
  EXPECT_TRUE(temp_wavs().empty());
}

TEST_F(PreparationTest, AnEmptyRecordingOrAMissingKeyFailsAndNothingIsQueued) {
  EXPECT_EQ(prepare(session(1), {}, 48000).error(), "audio.error.trimmed_empty");
  EXPECT_TRUE(logged("⚠️ Failed to save trimmed WAV for session " + session(1) +
                     ": audio.error.trimmed_empty (falling back to untrimmed)"));
  EXPECT_FALSE(std::filesystem::exists(history_copy(session(1))));

  std::filesystem::remove(home.data_dir() / "groq_api_key.txt");
  core::global_provider_manager()->invalidate_all_cache();
  std::vector<float> speech(16000, 0.2f);
  EXPECT_EQ(prepare(session(2), speech, 16000).error(), "No API key configured for provider: groq");
  EXPECT_FALSE(std::filesystem::exists(history_copy(session(2))));
  EXPECT_EQ(manager->stats().pending_recordings, 0u);
  // Only the last recording's WAV file is kept.
  EXPECT_EQ(temp_wavs().size(), 1u);
  EXPECT_EQ(temp_wavs().at(0), state.last_audio_path->get().value());
}

// A key given only by the environment is the key start-up accepts and the key the dictation is
// sent with.
TEST_F(PreparationTest, ADictationIsSentWithAKeyFoundOnlyInTheEnvironment) {
  std::filesystem::remove(home.data_dir() / "groq_api_key.txt");
  core::global_provider_manager()->invalidate_all_cache();
  const murmurpad::testing::ScopedEnv key("GROQ_KEY", "gsk_env_0123456789abcdef");
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"from the environment"})"));
  ASSERT_TRUE(run(manager->initialize()));

  ASSERT_TRUE(prepare(session(1), std::vector<float>(16000, 0.2f), 16000));
  auto result = next_result(30s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, providers::post_process_transcript("from the environment"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer gsk_env_0123456789abcdef");
}

TEST_F(PreparationTest, ADictationThatTheDiskCannotHoldIsSentFromMemory) {
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"from memory"})"));
  ASSERT_TRUE(run(manager->initialize()));
  Result<> prepared;
  std::optional<pipeline::TranscriptionResultMessage> result;
  {
    // A second of speech is a 32 KB WAV: neither the temporary file nor the history copy fits,
    // nor the file the request would be sent from.
    const murmurpad::testing::FileSizeLimit full_disk(4096);
    prepared = prepare(session(1), std::vector<float>(16000, 0.2f), 16000);
    if (prepared) result = next_result(30s);
  }
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, providers::post_process_transcript("from memory"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string audio;
  for (const auto& part : requests[0].parts) {
    if (part.name == "file") audio = part.content;
  }
  EXPECT_EQ(read_wav(audio, home.path() / "sent.wav").frames, 16000);
  EXPECT_FALSE(std::filesystem::exists(history_copy(session(1))));
}

// "hello world" spoken into a test microphone and captured at 48 kHz, recorded by the session
// pool and handed on by its transcriber, as a dictation is.
TEST_F(PreparationTest, ARealRecordingReachesTheResultPipelineAndTheHistory) {
  murmurpad::testing::PulseSession pulse;
  auto microphone = pulse.add_microphone("mic1", "Test Microphone", 48000, 1);
  murmurpad::testing::SourceRecorder recorder(
      microphone.source, murmurpad::testing::SourceRecorder::kKeepAwake, 48000);
  const auto speech = murmurpad::testing::make_speech(home.path(), "hello world", 48000, 1);
  const double spoken_seconds =
      static_cast<double>(murmurpad::testing::read_sound(speech).samples.size()) / 48000.0;
  // What the source gave while the speech was being made is silence: only what follows counts.
  recorder.restart();
  auto playback = pulse.play(speech, microphone.feed_sink);
  std::vector<float> captured = recorder.record(spoken_seconds + 1.0);
  ASSERT_TRUE(playback.wait());
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"hello world"})"));
  ASSERT_TRUE(run(manager->initialize()));

  sessions::SessionPool& pool = sessions::global_session_pool();
  Result<core::SessionId> id = pool.start_recording("test");
  ASSERT_TRUE(id);
  pool.push_session_audio(captured, 48000);
  ASSERT_TRUE(pool.stop_recording());

  auto result = next_result(30s);
  ASSERT_TRUE(result);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto requests = server.requests();
  const auto& request = requests[0];
  std::map<std::string, std::string> fields;
  std::string audio;
  for (const auto& part : request.parts) {
    if (part.name == "file") {
      EXPECT_EQ(part.file_name, "audio.wav");
      audio = part.content;
    } else {
      fields[part.name] = part.content;
    }
  }
  EXPECT_EQ(fields["model"], "whisper-large-v3");
  EXPECT_EQ(fields["response_format"], "json");
  EXPECT_EQ(fields["temperature"], "0.1");
  const WavInfo wav = read_wav(audio, home.path() / "sent.wav");
  EXPECT_EQ(wav.rate, 16000);
  EXPECT_EQ(wav.channels, 1);
  const double captured_ms = static_cast<double>(captured.size()) * 1000.0 / 48000.0;
  EXPECT_NEAR(static_cast<double>(wav.frames) * 1000.0 / 16000.0, captured_ms, 100.0);

  EXPECT_EQ(result->text, providers::post_process_transcript("hello world"));
  EXPECT_EQ(result->meta.session_id, *id);
  EXPECT_EQ(result->segment_index, 0u);
  EXPECT_EQ(result->meta.segment_count, 1u);
  EXPECT_TRUE(result->is_last_segment);
  EXPECT_NEAR(static_cast<double>(result->meta.duration_ms), captured_ms, 1.0);
  EXPECT_FALSE(next_result(300ms));

  ASSERT_EQ(history().size(), 1u);
  const std::filesystem::path copy =
      *os::app_data_dir(os::kAppIdentifier) / "audio_history" / (*id + ".wav");
  EXPECT_EQ(history()[0].audio_path, copy.string());
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(read_wav(*murmurpad::testing::read_file(copy), home.path() / "copy.wav").rate, 16000);
}

}  // namespace
}  // namespace murmurpad::transcription
