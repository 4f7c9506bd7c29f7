// The recording commands over the real transcription system and result pipeline: dictations
// recorded by the session pool and queued by its transcriber, re-transcriptions and media files,
// against a loopback stand-in of Groq.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "audio/mute_guard.hpp"
#include "core/pipeline_cancel.hpp"
#include "sessions/pipeline_neighbour.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "support/eventually.hpp"
#include "support/pulse_session.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::RecordedRequest;
using murmurpad::testing::StandInReply;
using testing::kTranscriptionsPath;
using testing::TranscriptionTest;

class DictationCommands : public TranscriptionTest {
 protected:
  DictationCommands() {
    auto with_pipeline =
        std::make_shared<sessions::RecordingEnvironment>(*sessions::recording_environment());
    with_pipeline->pipeline = sessions::make_result_pipeline();
    env = with_pipeline;
  }

  // A recorded dictation: a second of a steady tone at 16 kHz, ended in the pool, whose
  // transcriber hands it to the transcription system.
  core::SessionId dictate() {
    sessions::SessionPool& pool = sessions::global_session_pool();
    Result<core::SessionId> id = pool.start_recording("test");
    EXPECT_TRUE(id) << id.error();
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 20) % 2 == 0 ? 0.3f : -0.3f;
    pool.push_session_audio(tone, 16000);
    EXPECT_TRUE(pool.stop_recording());
    return *id;
  }

  sessions::Env env;
};

// Escape while a dictation waits for its text ends that dictation's request at once, and only
// its own: another dictation's text still arrives.
TEST_F(DictationCommands, AProcessingCancelDropsTheRequestOfItsOwnDictationOnly) {
  std::atomic<int> posts{0};
  server.on("POST", kTranscriptionsPath, [&](const RecordedRequest&) {
    if (posts.fetch_add(1) == 0) return StandInReply::stalled();
    return StandInReply::json(R"({"text":"second dictation"})");
  });
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId first = dictate();
  ASSERT_TRUE(server.wait_for_requests(1));
  const core::SessionId second = dictate();
  ASSERT_TRUE(murmurpad::testing::eventually(
      [&] { return logged("📤 [Transcriber] Transcription finished for " + second); }));
  ASSERT_TRUE(run(manager->has_pending_transcription_tasks()));

  (void)env->bubble->emit_bubble_phase(sessions::BubblePhase::Transcribing, first);
  env->bubble->set_active_bubble_session(first);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(run(sessions::cancel_current_recording(env)), "Processing cancelled");
  ASSERT_TRUE(server.wait_for_dropped_connections(1, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
  EXPECT_TRUE(murmurpad::testing::eventually([&] {
    return logged("[TRANSCRIPTION SYSTEM] Cancelled session " + first +
                  "; skipping retry/error handling");
  }));
  EXPECT_TRUE(logged("[PIPELINE CANCEL] HTTP request cancelled by user"));
  auto delivered = next_result();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->meta.session_id, second);
  EXPECT_EQ(delivered->text, "second dictation");
  EXPECT_FALSE(next_result(300ms));
  EXPECT_EQ(core::pipeline_cancel_state(first), core::PipelineCancel::Hard);
  EXPECT_EQ(core::pipeline_cancel_state(second), core::PipelineCancel::None);
  EXPECT_EQ(server.requests().size(), 2u);
}

// Escape while a dictation is being polished skips only that dictation's polishing.
TEST_F(DictationCommands, EscapeWhilePolishingSkipsOnlyThatDictationsPolish) {
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId polishing = testing::session(4);
  const core::SessionId other = testing::session(5);
  core::reset_pipeline_cancel(polishing);
  core::reset_pipeline_cancel(other);
  (void)env->bubble->emit_bubble_phase(sessions::BubblePhase::Polishing, polishing);
  env->bubble->set_active_bubble_session(polishing);

  EXPECT_EQ(run(sessions::cancel_current_recording(env)), "Skipping AI polishing");
  EXPECT_EQ(core::pipeline_cancel_state(polishing), core::PipelineCancel::Soft);
  EXPECT_EQ(core::pipeline_cancel_state(other), core::PipelineCancel::None);
  EXPECT_TRUE(logged("[PIPELINE CANCEL] Soft cancellation requested (skip optional stage)"));
}

// A re-transcription whose key Groq refuses tells the user in the bubble and leaves nothing held.
TEST_F(DictationCommands, ARefusedKeyEndsTheRetranscriptionWithTheBubbleError) {
  server.on("POST", kTranscriptionsPath,
            StandInReply::json(R"({"error":{"message":"Invalid API Key"}})", 401));
  const std::filesystem::path last = home.path() / "last.wav";
  murmurpad::testing::write_file(last, recording(testing::session(1), 1.0).segments[0].wav_data);
  state.last_audio_path->set(last.string());

  Result<std::string> answer = run(sessions::retranscribe_last_audio(env));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Re-transcription with Groq failed: ")) << answer.error();
  EXPECT_EQ(server.requests().size(), 3u);
  std::vector<std::string> errors;
  for (const auto& update : testing::front_end_events().named("transcription-update")) {
    if (update.payload.contains("error")) errors.push_back(update.payload["error"]);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"Invalid API key. Please check in Settings."});
  ASSERT_NE(env->mute_guard, nullptr);
  EXPECT_EQ(env->mute_guard->ref_count(), 0u);
  EXPECT_EQ(env->tray->manual_transcriptions(), 0u);
  EXPECT_TRUE(std::filesystem::exists(last));
}

// The sound track of a video goes to Groq as a 16 kHz mono WAV file, without a temperature.
TEST_F(DictationCommands, AMediaFilesSpeechIsTranscribedByGroqWithoutATemperature) {
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"hello world"})"));
  const std::filesystem::path video =
      murmurpad::testing::make_speech_video(home.path(), "hello world");

  Result<std::string> answer = run(sessions::test_mp4_audio(env, video.string()));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "从MP4文件 '" + video.string() + "' 转录结果: hello world");
  ASSERT_EQ(server.requests().size(), 1u);
  std::string audio;
  const auto requests = server.requests();
  for (const auto& part : requests[0].parts) {
    EXPECT_NE(part.name, "temperature");
    if (part.name == "file") audio = part.content;
  }
  const std::filesystem::path sent = home.path() / "sent.wav";
  murmurpad::testing::write_file(sent, audio);
  SF_INFO info{};
  SNDFILE* file = sf_open(sent.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  EXPECT_EQ(info.samplerate, 16000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_GT(info.frames, 8000);
}

}  // namespace
}  // namespace murmurpad::transcription
