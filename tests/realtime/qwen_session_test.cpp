// Qwen sessions against the stand-in: headers, session.update, append and commit events byte for
// byte with event ids from the fake clock, the session without audio, the 10 s limit, and the
// reader's event sequences.
#include <gtest/gtest.h>

#include "realtime/audio_encoding.hpp"
#include "realtime/providers/qwen.hpp"

#include "provider_fixture.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::WsFrame;
using testing::WsReply;

constexpr const char* kModel = "qwen3-asr-flash-realtime";

class QwenSession : public TimedProviderSession {
 protected:
  QwenSession() : base_url("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", ws.http_url()) {}

  // These credentials carry no base URL, so the address comes from the environment variable set by
  // the fixture.
  static RealtimeSessionConfig config(std::string language = "zh") {
    return RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "qwen", kModel,
                                 std::move(language), "");
  }


  // A member and not a local, so the redirect lasts as long as the test.
  testing::ScopedEnv base_url;
};

TEST_F(QwenSession, HeadersEventsAndTheCompletedTranscript) {
  answer_type_with("input_audio_buffer.commit", 
      {R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"你好"})"});
  // Element 0 is only a placeholder that the second run skips with begin() + 1; the first run
  // builds its own single sample.
  std::vector<std::vector<float>> chunks{{0.0F}};
  for (int i = 0; i < 10; ++i) chunks.push_back(ramp(480, 0.01F * static_cast<float>(i)));
  // The padded language must be trimmed, so both sessions send the same session.update.
  EXPECT_TRUE(run(RealtimeKind::Qwen, config(" zh "), {{0.0F}}));
  // Recorded at 48000 Hz, so each chunk has to be resampled to 16000 Hz before it is sent.
  EXPECT_TRUE(run(RealtimeKind::Qwen, config(), {chunks.begin() + 1, chunks.end()}, 48000));

  ASSERT_EQ(ws.handshakes().size(), 2U);
  const testing::WsHandshake handshake = ws.handshakes()[0];
  EXPECT_EQ(handshake.target, std::string("/api-ws/v1/realtime?model=") + kModel);
  EXPECT_EQ(handshake.header("Authorization"), std::string("Bearer ") + kTestKey);
  EXPECT_EQ(handshake.header("OpenAI-Beta"), "realtime=v1");

  const std::vector<WsFrame> texts = frames_of(WsFrame::Kind::text);
  // The first session sends an update, one append and a commit; the second an update, ten appends
  // and a commit.
  ASSERT_EQ(texts.size(), 3U + 12U);
  EXPECT_EQ(texts[0].bytes, qwen_session_update("zh"));
  // One zero sample is two zero bytes, which base64 writes as AAA=. The id is the fake clock's
  // time in milliseconds.
  EXPECT_EQ(texts[1].bytes,
            R"({"audio":"AAA=","event_id":"event_1704067200000","type":"input_audio_buffer.append"})");
  EXPECT_EQ(texts[2].bytes,
            R"({"event_id":"event_1704067200000","type":"input_audio_buffer.commit"})");
  EXPECT_EQ(texts[3].bytes, qwen_session_update("zh"));
  // Each chunk is resampled by itself and sent as its own append; unlike with ElevenLabs, samples
  // are not gathered into fixed frames. The appends start at index 4, after the first session's
  // three messages and the second update.
  for (std::size_t i = 0; i < 10; ++i) {
    const sessions::AudioChunk resampled =
        sessions::resample_audio_chunk(sessions::new_audio_chunk(chunks[i + 1], 48000), 16000);
    // 480 samples at 48000 Hz last as long as 160 at 16000 Hz.
    ASSERT_EQ(resampled.samples.view().size(), 160U);
    EXPECT_EQ(json::parse(texts[4 + i].bytes)["audio"],
              f32_to_pcm16_base64(resampled.samples.view()));
  }
  // Three messages, one update and ten appends come before it, which gives index 14.
  EXPECT_TRUE(has_json_type(texts[14], "input_audio_buffer.commit"));
  EXPECT_EQ(final_text(), "你好<end>");
  // The length counts characters and includes the marker: 2 for the transcript and 5 for <end>. In
  // UTF-8 bytes it would be 11.
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[Qwen RT] Completed transcription received (len=7 chars)"));
  EXPECT_TRUE(capture.contains(log::Level::info, "[Qwen RT] Starting realtime session for model '" +
                                                     std::string(kModel) + "' with base_url='" +
                                                     ws.http_url() + "/'"));
}

TEST_F(QwenSession, WithoutAudioTheSocketClosesAndNothingIsCommitted) {
  EXPECT_TRUE(run(RealtimeKind::Qwen, config(), {{}, {}}));
  // The session ends with the close frame sent; the stand-in may record it a little later.
  (void)ws.wait_for_frames(2);
  // Taken once as a copy, so the count and the two frames checked come from the same moment.
  const std::vector<WsFrame> frames = ws.frames();
  // Only the update and the close; an append or a commit would raise the count. The update goes
  // out on connecting, before it is known whether any audio will come.
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_TRUE(has_json_type(frames[0], "session.update"));
  EXPECT_EQ(frames[1].kind, WsFrame::Kind::close);
}

TEST_F(QwenSession, ASilentServiceEndsTheSessionTenSecondsAfterTheCommit) {
  // session.update, the append and the commit.
  Result<> outcome = outcome_at_limit(RealtimeKind::Qwen, config(), 3, kQwenFinishLimit);
  // Here the time limit is an error, unlike for ElevenLabs, where the session succeeds with its
  // preview. The log line says that the batch pipeline takes over.
  EXPECT_EQ(outcome.error(), "Qwen realtime transcription timed out after audio commit");
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "[Qwen RT] Soft timeout after audio commit; falling back to batch pipeline"));
}

TEST_F(QwenSession, EmptyOrForeignCredentialsAndBaseUrlsFailBeforeConnecting) {
  // A base URL of blanks and slashes counts as empty. The control character in the third key makes
  // the header invalid although the address is reachable, and plain http is refused for a host
  // that is not this machine.
  const std::pair<providers::ProviderCredentials, std::string> cases[] = {
      {providers::ApiKeyWithBaseUrlCredentials{kTestKey, ""},
       "Empty Qwen base URL for realtime websocket"},
      {providers::ApiKeyWithBaseUrlCredentials{kTestKey, " /// "},
       "Empty Qwen base URL for realtime websocket"},
      {providers::ApiKeyWithBaseUrlCredentials{"bad\x01key", ws.http_url()},
       "Failed to set Qwen realtime Authorization header: invalid HTTP header value"},
      {providers::ApiKeyWithBaseUrlCredentials{kTestKey, "http://example.invalid"},
       "Failed to connect Qwen realtime websocket: ws:// is allowed only for this machine; use "
       "wss://"},
  };
  for (const auto& [credentials, error] : cases) {
    Result<> outcome = run(RealtimeKind::Qwen, RealtimeSessionConfig(credentials, "qwen", "m", "", ""),
                           {ramp(160, 0.1F)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), error);
  }
  EXPECT_EQ(ws.connections(), 0U);
}

TEST_F(QwenSession, ReaderEventSequences) {
  const std::string text_event = "conversation.item.input_audio_transcription.text";
  const std::string completed = "conversation.item.input_audio_transcription.completed";
  const std::string failed = "conversation.item.input_audio_transcription.failed";
  struct Case {
    const char* name;
    std::vector<json> events;
    // Whether the script ends with a close frame. Where it is false, the reader has to stop by
    // itself on the last event it needs.
    bool close = true;
    std::vector<std::string> shown{};
    // Absent and empty are different expectations: absent for the error cases, empty for a close
    // that came before any completed transcript.
    std::optional<std::string> final_text{};
    std::string error{};
  };
  // An empty text falls back to the stash, and events with a missing, empty or wrongly typed value
  // are skipped. The first useful completed transcript ends the reading, so "never read" must not
  // appear. A close without one drops the partial "a" and leaves an empty final text. An error
  // event is read from its top-level message, a failed event from the message nested in error.
  const Case cases[] = {
      {"text then stash, ignored events, then completed",
       {{{"type", text_event}, {"text", "hel"}},
        {{"type", text_event}, {"text", ""}, {"stash", "hello"}},
        {{"type", text_event}, {"text", 5}},
        {{"type", completed}, {"transcript", ""}},
        {{"type", completed}},
        {{"type", 7}},
        json::array({1}),
        {{"no_type", true}},
        {{"type", completed}, {"transcript", "hello world"}},
        {{"type", completed}, {"transcript", "never read"}}},
       false,
       {"hel", "hello", "hello world", "hello world"},
       "hello world<end>"},
      {"close before any completed transcript", {{{"type", text_event}, {"text", "a"}}}, true,
       {"a", ""}, ""},
      {"error event with its message nested",
       {{{"type", "error"}, {"error", {{"message", "inner"}}}}},
       false,
       {""},
       std::nullopt,
       "Qwen realtime error: Unknown Qwen realtime error"},
      {"error event", {{{"type", "error"}, {"message", "quota"}}}, false, {""}, std::nullopt,
       "Qwen realtime error: quota"},
      {"failed without error", {{{"type", failed}}}, false, {""}, std::nullopt,
       "Qwen realtime transcription failed: Qwen realtime transcription failed"},
      {"failed with message", {{{"type", failed}, {"error", {{"message", "noisy"}}}}}, false, {""},
       std::nullopt, "Qwen realtime transcription failed: noisy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every script opens with a message that cannot be parsed; the reader has to log it and carry
    // on to the real events.
    std::vector<WsReply> script{WsReply::text("not json")};
    for (const json& event : c.events) script.push_back(WsReply::text(event.dump()));
    if (c.close) script.push_back(WsReply::close(1000, ""));
    expect_reader_run(run_qwen_reader, script, c.error, c.shown, c.final_text);
  }
  EXPECT_TRUE(capture.contains(log::Level::warn, "Failed to parse Qwen realtime payload: "));
  // The four error cases in order. The shown texts lack the prefix that the returned errors carry,
  // and the first two cases add nothing.
  EXPECT_EQ(shown_errors(),
            (std::vector<std::string>{"Unknown Qwen realtime error", "quota",
                                      "Qwen realtime transcription failed", "noisy"}));
}

}  // namespace
}  // namespace murmurpad::realtime
