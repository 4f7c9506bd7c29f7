// The provider sessions on their own, against the WebSocket stand-in: ElevenLabs' query, header,
// 640-sample framing, commit and reader; the dispatch rows; the credential and handshake checks.
#include <gtest/gtest.h>

#include <thread>

#include "realtime/elevenlabs_realtime.hpp"
#include "realtime/provider_session.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

#include "provider_fixture.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::WsFrame;
using testing::WsReply;
using testing::eventually;

bool is_commit(const WsFrame& frame) {
  if (frame.kind != WsFrame::Kind::text) return false;
  const json message = json::parse(frame.bytes, nullptr, false);
  return message.is_object() && message.contains("commit");
}

class ElevenLabsSession : public ProviderSession {
 protected:
  // The last argument, the vocabulary, stays empty. The defaults suit tests that don't look at the
  // query string.
  static RealtimeSessionConfig elevenlabs_config(std::string model = "scribe_v2_realtime",
                                                 std::string language = "en") {
    return RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "elevenlabs",
                                 std::move(model), std::move(language), "");
  }

  // Answers ElevenLabs' commit with these messages.
  void answer_commit_with(std::vector<std::string> messages) {
    // The handler runs after this helper has returned, so it holds its own copy of the messages.
    ws.on_frame([messages](const WsFrame& frame, std::size_t) {
      std::vector<WsReply> replies;
      // Audio frames get an empty reply list, so no transcript can arrive before the commit.
      if (is_commit(frame)) {
        for (const auto& message : messages) replies.push_back(WsReply::text(message));
      }
      return replies;
    });
  }
};

TEST_F(ElevenLabsSession, ElevenLabsQueryHeaderFramesAndCommit) {
  answer_commit_with({R"({"message_type":"committed_transcript","text":"hello there"})"});
  // 1000 samples make one full frame of 640 and a remainder of 360, so both kinds of audio message
  // occur.
  const std::vector<float> samples = ramp(1000, 0.1F);
  // The space in the model must come out as %20, and the padded " zh_TW " must be trimmed and
  // written as zh-TW.
  EXPECT_TRUE(run(RealtimeKind::ElevenLabs, elevenlabs_config("scribe v2", " zh_TW "), {samples}));

  ASSERT_EQ(ws.handshakes().size(), 1U);
  EXPECT_EQ(ws.handshakes()[0].target,
            "/v1/speech-to-text/realtime?model_id=scribe%20v2&encoding=pcm_16000&sample_rate=16000"
            "&commit_strategy=manual&audio_format=pcm_16000&language_code=zh-TW");
  EXPECT_EQ(ws.handshakes()[0].header("xi-api-key"), kTestKey);
  const std::vector<WsFrame> texts = frames_of(WsFrame::Kind::text);
  // Two audio messages, then the commit.
  ASSERT_EQ(texts.size(), 3U);
  const std::span<const float> all(samples);
  EXPECT_EQ(texts[0].bytes, elevenlabs_audio_message(all.first(640)));
  EXPECT_EQ(texts[1].bytes, elevenlabs_audio_message(all.subspan(640)));
  EXPECT_EQ(texts[2].bytes, elevenlabs_commit_message());
  // 640 samples of 16 bits are 1280 bytes; base64 turns each started group of 3 bytes into 4
  // characters, so 427 groups give 1708.
  EXPECT_EQ(json::parse(texts[0].bytes)["audio_base_64"].get<std::string>().size(), 1708U);

  std::optional<RealtimeFinalResult> result = buffer->take_final_result();
  ASSERT_TRUE(result);
  // The raw text keeps the end marker that the plain text below has lost.
  EXPECT_EQ(result->raw_text, "hello there<end>");
  EXPECT_EQ(result->text, "hello there");
}

// No on_frame handler is installed, so the commit gets no answer and the session has to run into
// its own time limit.
TEST_F(ElevenLabsSession, ElevenLabsSendsFullFramesOnlyAndGivesUpWaitingAfterTwoSeconds) {
  auto [sender, receiver] = runtime::channel<sessions::AudioChunk>(kProviderQueueChunks);
  auto session = runtime::spawn(runtime::global().executor(),
                                run_realtime_provider_session(RealtimeKind::ElevenLabs,
                                                              elevenlabs_config(), emitter(),
                                                              std::move(receiver)));
  // Waits for the connection first; otherwise the checks for missing frames below could pass
  // merely because the socket was not open yet.
  ASSERT_TRUE(eventually([&] { return ws.handshakes().size() == 1; }));
  std::vector<float> sent;
  for (int i = 0; i < 7; ++i) {
    // Each piece gets a different second argument, so swapped or repeated pieces would change the
    // encoded audio.
    std::vector<float> piece = ramp(100, 0.01F * static_cast<float>(i));
    sent.insert(sent.end(), piece.begin(), piece.end());
    ASSERT_TRUE(sender.try_send(sessions::new_audio_chunk(piece, 16000)));
    // Six pieces are 600 samples, still short of 640; the seventh makes 700 and so completes a
    // frame.
    if (i < 6) {
      // Gives the session time to send a short frame too early, which the next check would then
      // catch.
      std::this_thread::sleep_for(40ms);
      EXPECT_TRUE(ws.frames().empty()) << "sent before a frame was complete, chunk " << i;
    }
  }
  // The sender is still alive here, so this frame must have been sent because it was full and not
  // because the queue ended.
  ASSERT_TRUE(ws.wait_for_frames(1));
  { auto ended = std::move(sender); }
  // The queue ended with the block above, just before this reading, so the session's wait may have
  // begun slightly earlier than the measured one.
  const auto began = std::chrono::steady_clock::now();
  auto outcome = session.wait();
  const auto waited = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(outcome);
  // Running out of time still counts as success: the session reports no error and leaves the
  // latest preview as the result.
  EXPECT_TRUE(*outcome);
  // The bound lies 100 ms under the two seconds, to allow for the session starting its wait before
  // the clock was read.
  EXPECT_GE(waited, 1900ms);
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[ElevenLabs][WS] Timeout waiting for final transcript after stop; "
                               "returning latest preview."));
  const std::vector<WsFrame> texts = frames_of(WsFrame::Kind::text);
  ASSERT_EQ(texts.size(), 3U);
  const std::span<const float> all(sent);
  EXPECT_EQ(texts[0].bytes, elevenlabs_audio_message(all.first(640)));
  EXPECT_EQ(texts[1].bytes, elevenlabs_audio_message(all.subspan(640)));  // the 60 left over
  EXPECT_EQ(texts[2].bytes, elevenlabs_commit_message());
}

TEST_F(ElevenLabsSession, ElevenLabsReaderTurnsMessagesIntoBufferTexts) {
  ws.on_frame([](const WsFrame& frame, std::size_t index) {
    std::vector<WsReply> replies;
    // The whole script is sent in answer to the first audio frame, while the queue is still open.
    if (index == 0) {
      // Five of these eight messages cause an update. The unparsable one, the unknown type and the
      // empty partial cause none, and "type" is accepted in place of "message_type".
      for (const char* message :
           {R"({"message_type":"partial_transcript","text":"hel"})",
            R"({"message_type":"partial_transcript","text":"hello"})", R"(not json)",
            R"({"message_type":"committed_transcript","text":"hello."})",
            R"({"type":"partial_transcript","text":"wor"})",
            R"({"message_type":"something_else","text":"ignored"})",
            R"({"message_type":"partial_transcript","text":""})",
            R"({"message_type":"warning","message":"slow down"})"}) {
        replies.push_back(WsReply::text(message));
      }
    }
    if (is_commit(frame)) {
      replies.push_back(WsReply::text(
          R"({"message_type":"committed_transcript_with_timestamps","text":"world","words":[]})"));
    }
    return replies;
  });
  // The chunk is queued before the session starts and holds exactly 640 samples, so the first
  // frame goes out without the queue having to end.
  auto [sender, receiver] = runtime::channel<sessions::AudioChunk>(kProviderQueueChunks);
  (void)sender.try_send(sessions::new_audio_chunk(ramp(640, 0.1F), 16000));
  auto session = runtime::spawn(runtime::global().executor(),
                                run_realtime_provider_session(RealtimeKind::ElevenLabs,
                                                              elevenlabs_config(), emitter(),
                                                              std::move(receiver)));
  // Keeps the queue open until the scripted updates have all been shown, so the answer to the
  // commit is the sixth.
  ASSERT_TRUE(eventually([&] { return sink->payloads().size() >= 5; }));
  { auto ended = std::move(sender); }
  auto outcome = session.wait();
  ASSERT_TRUE(outcome && *outcome);

  std::vector<std::string> shown;
  for (const auto& payload : sink->payloads()) shown.push_back(payload["text"]);
  // A partial replaces the previous partial, while a committed text stays and later text follows
  // it after a space. The fourth text appears twice because the warning repeats it along with its
  // error.
  EXPECT_EQ(shown, (std::vector<std::string>{"hel", "hello", "hello.", "hello. wor", "hello. wor",
                                             "hello. world"}));
  EXPECT_EQ(sink->payloads()[4]["error"], "slow down");
  std::optional<RealtimeFinalResult> result = buffer->take_final_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "hello. world");
  EXPECT_TRUE(capture.contains(log::Level::warn, "Failed to parse ElevenLabs realtime payload: "));
}

TEST_F(ElevenLabsSession, ElevenLabsServiceErrorsEndTheReader) {
  // The outcome is the error the session returns; shown is the error kept in the buffer for the
  // user, and the two differ in wording.
  struct Case {
    const char* message;
    std::string outcome;
    std::string shown;
  };
  // Authentication and quota errors show the raw payload, whereas other errors show the message
  // extracted from it, here built from the code bad_audio.
  const Case cases[] = {
      {R"({"message_type":"auth_error","message":"bad key"})",
       "ElevenLabs realtime authentication error",
       R"(ElevenLabs authentication failed. Payload='{"message_type":"auth_error","message":"bad key"}')"},
      {R"({"message_type":"quota_exceeded"})", "ElevenLabs realtime quota exceeded",
       R"(ElevenLabs quota exceeded. Payload='{"message_type":"quota_exceeded"}')"},
      {R"({"message_type":"input_error","error":{"code":"bad_audio"}})",
       "ElevenLabs realtime error: ElevenLabs realtime error (bad_audio)",
       "ElevenLabs realtime error (bad_audio)"},
  };
  for (const Case& c : cases) {
    const std::string message = c.message;
    ws.on_frame([message](const WsFrame&, std::size_t index) {
      std::vector<WsReply> replies;
      if (index == 0) replies.push_back(WsReply::text(message));
      return replies;
    });
    // A fresh buffer for each case, so that an error left by the case before cannot satisfy the
    // check.
    buffer = std::make_shared<RealtimeResultBuffer>("elevenlabs", "m");
    // 700 samples contain one full frame, which is enough to trigger the scripted error.
    Result<> outcome = run(RealtimeKind::ElevenLabs, elevenlabs_config(), {ramp(700, 0.1F)});
    ASSERT_FALSE(outcome) << c.message;
    EXPECT_EQ(outcome.error(), c.outcome);
    EXPECT_EQ(buffer->snapshot_realtime_state().error, c.shown);
  }
}

TEST_F(ElevenLabsSession, DispatchRowsCredentialsAndHandshakes) {
  struct Case {
    RealtimeKind kind;
    providers::ProviderCredentials credentials;
    std::string error;
  };
  // Each row pairs a service with a credential type it does not accept, except Mistral, which is
  // refused even with a plain API key.
  const Case cases[] = {
      {RealtimeKind::Mistral, providers::ApiKeyCredentials{kTestKey},
       "Mistral realtime streaming not yet implemented"},
      {RealtimeKind::Soniox, providers::ApiKeyWithBaseUrlCredentials{kTestKey, "https://x"},
       "Soniox realtime streaming requires API key credentials"},
      {RealtimeKind::ElevenLabs, providers::NoCredentials{},
       "ElevenLabs realtime streaming requires API key credentials"},
      {RealtimeKind::Qwen, providers::AppIdAndTokenCredentials{"app", "token"},
       "Qwen realtime streaming requires Qwen credentials"},
      {RealtimeKind::Qwen, providers::NoCredentials{},
       "Qwen realtime streaming requires Qwen credentials"},
      {RealtimeKind::AssemblyAI, providers::ApiKeyWithBaseUrlCredentials{kTestKey, "https://x"},
       "AssemblyAI realtime streaming requires API key credentials"},
      {RealtimeKind::AssemblyAI, providers::AppIdAndTokenCredentials{"app", "token"},
       "AssemblyAI realtime streaming requires API key credentials"},
      {RealtimeKind::VolcanoEngine, providers::ApiKeyCredentials{kTestKey},
       "Volcengine realtime streaming requires VolcanoEngine credentials"},
  };
  for (const Case& c : cases) {
    // The provider name "p" matches no service, so the names in the errors must come from the
    // kind.
    RealtimeSessionConfig config(c.credentials, "p", "m", "en", "");
    Result<> with_audio = run(c.kind, config, {ramp(10, 0.1F)});
    ASSERT_FALSE(with_audio);
    EXPECT_EQ(with_audio.error(), c.error);
    // The same error is expected with no audio at all, so the check cannot depend on a first chunk
    // arriving.
    Result<> without_audio = run(c.kind, config, {});
    ASSERT_FALSE(without_audio);
    EXPECT_EQ(without_audio.error(), c.error);
  }
  EXPECT_EQ(ws.connections(), 0U);

  ws.reject_upgrade(403, "no");
  EXPECT_EQ(run(RealtimeKind::ElevenLabs, elevenlabs_config(), {}).error(),
            "ElevenLabs realtime websocket handshake failed with status 403 Forbidden");
  EXPECT_EQ(run(RealtimeKind::Soniox, soniox_config(), {}).error(),
            "Soniox realtime websocket handshake failed with status 403 Forbidden");
  // A line feed is not allowed in a header value. The error names the header and not status 403,
  // so the key is refused before any handshake answer counts.
  EXPECT_EQ(run(RealtimeKind::ElevenLabs,
                RealtimeSessionConfig(providers::ApiKeyCredentials{"bad\nkey"}, "elevenlabs", "m",
                                      "", ""),
                {})
                .error(),
            "Failed to set ElevenLabs xi-api-key header: invalid HTTP header value");
}

TEST_F(ElevenLabsSession, AnAudioQueueWithoutSamplesSendsNothing) {
  for (RealtimeKind kind : {RealtimeKind::Soniox, RealtimeKind::ElevenLabs}) {
    RealtimeSessionConfig config =
        kind == RealtimeKind::Soniox ? soniox_config() : elevenlabs_config();
    // Two chunks that hold no samples, which is different from a queue without chunks.
    EXPECT_TRUE(run(kind, config, {{}, {}}));
  }
  // Both sessions do connect, so the missing frames below are not due to a failed connection; for
  // ElevenLabs even the commit is left out.
  EXPECT_EQ(ws.connections(), 2U);
  EXPECT_TRUE(frames_of(WsFrame::Kind::text).empty());
  EXPECT_TRUE(frames_of(WsFrame::Kind::binary).empty());
}

}  // namespace
}  // namespace murmurpad::realtime
