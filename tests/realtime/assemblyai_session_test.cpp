// AssemblyAI sessions against the stand-in, which serves the token endpoint and the streaming
// WebSocket on one port: the token request, configuration, audio and stop messages byte for
// byte, token failures, the stop sequence after the service closed, the 10 s limit on the fake
// clock, and the turn reader's message sequences.
#include <gtest/gtest.h>

#include "provider_fixture.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/providers/assemblyai.hpp"
#include "support/eventually.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::WsFrame;
using testing::WsHttpReply;
using testing::WsReply;

// Runs whole sessions, and the turn reader alone, against a local server that plays the service. A
// session requests a token over HTTP, connects with it once there are samples, then sends its
// configuration, the audio, ForceEndpoint and Terminate. Handlers set on the server decide the
// replies, and must be in place before the session starts. Results are read back from two places:
// the texts and errors shown, which add up over a test, and the final text in the result buffer,
// which is removed when read.
constexpr const char* kToken = "tok/+=abc";

class AssemblyAiSession : public TimedProviderSession {
 protected:
  // ws belongs to a base class, so it is already constructed when this member asks for its
  // address. A working token reply is installed for every test; a test that needs another one
  // replaces it before starting a session.
  AssemblyAiSession() : streaming_url("MURMURPAD_ASSEMBLYAI_STREAMING_BASE_URL", ws.http_url()) {
    answer_token_with({200, std::string(R"({"expires_in_seconds":60,"token":")") + kToken + "\"}"});
  }

  void answer_token_with(WsHttpReply reply) {
    // The reply is captured by value because the handler runs long after this call has returned.
    ws.on_http([reply](const testing::WsHandshake&) { return reply; });
  }

  static RealtimeSessionConfig config(std::string vocabulary = "") {
    return RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "assemblyai", "m", "en",
                                 std::move(vocabulary));
  }

  testing::ScopedEnv streaming_url;
};

TEST_F(AssemblyAiSession, TokenConfigurationAudioAndStopMessagesOnTheWire) {
  // The service stays quiet until it sees Terminate, so the transcript arrives only after the
  // complete stop sequence has been sent.
  answer_type_with("Terminate", {R"({"type":"Turn","transcript":"hello world","end_of_turn":true})",
                                 R"({"type":"Termination"})"});
  std::vector<std::vector<float>> chunks;
  // Each chunk starts 0.01 higher than the one before, so chunks sent twice or out of order would
  // not match below.
  for (int i = 0; i < 10; ++i) chunks.push_back(ramp(480, 0.01F * static_cast<float>(i)));
  EXPECT_TRUE(run(RealtimeKind::AssemblyAI, config("alpha, beta"), chunks, 48000));

  ASSERT_EQ(ws.http_requests().size(), 1U);
  EXPECT_EQ(ws.http_requests()[0].target, "/v3/token?expires_in_seconds=60");
  EXPECT_EQ(ws.http_requests()[0].header("Authorization"), kTestKey);
  ASSERT_EQ(ws.handshakes().size(), 1U);
  // The token's "/", "+" and "=" are expected in the URL exactly as received, without
  // percent-encoding. The API key goes only to the token request, hence the check for a missing
  // header.
  EXPECT_EQ(ws.handshakes()[0].target, std::string("/v3/ws?sample_rate=16000&token=") + kToken);
  EXPECT_FALSE(ws.handshakes()[0].header("Authorization"));

  const std::vector<WsFrame> texts = frames_of(WsFrame::Kind::text);
  // One configuration, ten audio messages, ForceEndpoint and Terminate make 13.
  ASSERT_EQ(texts.size(), 13U);
  EXPECT_EQ(texts[0].bytes,
            R"({"encoding":"pcm_s16le","format_turns":true,"keyterms_prompt":["alpha","beta"],)"
            R"("sample_rate":16000,"speech_model":"universal-streaming-english",)"
            R"("type":"UpdateConfiguration"})");
  for (std::size_t i = 0; i < 10; ++i) {
    // 480 samples at 48000 Hz last 10 ms, which is 160 samples at 16000 Hz. The expected bytes
    // come from the shared resampling and encoding helpers, so this checks which audio goes into
    // which message, not the quality of the resampling.
    const sessions::AudioChunk resampled =
        sessions::resample_audio_chunk(sessions::new_audio_chunk(chunks[i], 48000), 16000);
    ASSERT_EQ(resampled.samples.view().size(), 160U);
    EXPECT_EQ(texts[i + 1].bytes,
              json({{"audio_data", f32_to_pcm16_base64(resampled.samples.view())}}).dump());
  }
  EXPECT_EQ(texts[11].bytes, R"({"type":"ForceEndpoint"})");
  EXPECT_EQ(texts[12].bytes, R"({"type":"Terminate"})");
  // "<end>" marks a finished turn in the stored raw text; it is not part of the texts shown.
  EXPECT_EQ(final_text(), "hello world<end>");
}

TEST_F(AssemblyAiSession, TokenFailuresAreShownAndReturnedWithoutAConnection) {
  // A token that is not a string, is absent, or sits in a reply that is not an object gives the
  // same error. The last entry is only a prefix, since the parser's own message follows it.
  const std::pair<WsHttpReply, std::string> cases[] = {
      {{401, "{}"}, "AssemblyAI streaming token request failed with status 401 Unauthorized"},
      {{200, R"({"token":5})"}, "AssemblyAI streaming token missing 'token' field"},
      {{200, R"({})"}, "AssemblyAI streaming token missing 'token' field"},
      {{200, R"(["token"])"}, "AssemblyAI streaming token missing 'token' field"},
      {{200, "not json"}, "Failed to parse AssemblyAI streaming token response: "},
  };
  for (const auto& [reply, error] : cases) {
    answer_token_with(reply);
    // Shown errors pile up across the rows, so each row is checked against the count before it:
    // exactly one more, equal to the error returned.
    const std::size_t shown = shown_errors().size();
    Result<> outcome = run(RealtimeKind::AssemblyAI, config(), {ramp(160, 0.1F)});
    ASSERT_FALSE(outcome) << reply.body;
    EXPECT_TRUE(outcome.error().starts_with(error)) << outcome.error();
    ASSERT_EQ(shown_errors().size(), shown + 1);
    EXPECT_EQ(shown_errors().back(), outcome.error());
  }
  EXPECT_EQ(ws.handshakes().size(), 0U);
  // A line break is not allowed in an HTTP header value, so this key fails at the token request
  // itself.
  Result<> bad_key =
      run(RealtimeKind::AssemblyAI,
          RealtimeSessionConfig(providers::ApiKeyCredentials{"bad\nkey"}, "a", "m", "", ""), {});
  EXPECT_EQ(bad_key.error(),
            "Failed to request AssemblyAI streaming token: invalid HTTP header value");
}

TEST_F(AssemblyAiSession, ARecordingWithoutSamplesFetchesATokenButNeverConnects) {
  // The token is fetched without waiting for audio, while the connection waits for the first real
  // samples; two empty chunks are not enough to open it.
  EXPECT_TRUE(run(RealtimeKind::AssemblyAI, config(), {{}, {}}));
  EXPECT_EQ(ws.http_requests().size(), 1U);
  EXPECT_EQ(ws.handshakes().size(), 0U);
}

TEST_F(AssemblyAiSession, AServiceThatClosesMidStreamTakesTheSessionToItsStopSequence) {
  ws.on_frame([](const WsFrame&, std::size_t index) {
    std::vector<WsReply> replies;
    // Frame 0 is the configuration and frame 1 the first audio, so the service finishes a turn and
    // closes while the recording is still running.
    if (index == 1) {
      replies.push_back(
          WsReply::text(R"({"type":"Turn","transcript":"early","end_of_turn":true})"));
      replies.push_back(WsReply::close(1000, "done"));
    }
    return replies;
  });
  Running session = start_session(RealtimeKind::AssemblyAI, config());
  session.push(ramp(160, 0.1F));
  // The preview, then the final text the reader stored at the close.
  ASSERT_TRUE(testing::eventually([&] { return shown_texts().size() >= 2; }));
  // The recording goes on; the session may have ended and closed its queue already.
  for (int i = 0; i < 3; ++i) {
    (void)session.audio.try_send(sessions::new_audio_chunk(ramp(160, 0.2F), 16000));
  }
  session.end_audio();
  auto outcome = session.session.wait();
  // The outer value says whether the task could be joined, the inner one whether the session
  // succeeded. A normal close counts as success even though no Termination message came.
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome) << outcome->error();
  EXPECT_TRUE(shown_errors().empty());
  EXPECT_EQ(final_text(), "early<end>");
}

TEST_F(AssemblyAiSession, ASilentServiceEndsTheSessionTenSecondsAfterTerminate) {
  // Configuration, audio, ForceEndpoint and Terminate.
  Result<> outcome =
      outcome_at_limit(RealtimeKind::AssemblyAI, config(), 4, kAssemblyAiFinishLimit);
  EXPECT_EQ(outcome.error(), "AssemblyAI realtime transcription timed out after audio commit");
  EXPECT_TRUE(capture.contains(
      log::Level::warn,
      "[AssemblyAI RT] Soft timeout after audio commit; falling back to batch pipeline"));
}

TEST_F(AssemblyAiSession, TurnReaderSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    // When true, the script ends with a normal close; rows that set it to false must end through a
    // message of their own.
    bool close = true;
    std::vector<std::string> shown;
    // nullopt means nothing was stored, as after an error; an empty string means a final result
    // was stored without any text.
    std::optional<std::string> final_text;
    std::string error{};  // empty: success
  };
  // The last shown text usually repeats, because the reader sends the text once more when it ends.
  // Finished turns are joined with a space on screen and with "<end> " in the raw text. An
  // "end_of_turn" holding the string "true" does not finish a turn, so "two" stays without a
  // marker, and unfinished text is still kept at a close.
  const Case cases[] = {
      {"partials then a finished turn",
       {R"({"type":"Begin"})", R"({"type":"Turn","transcript":"hel"})",
        R"({"type":"Turn","transcript":"hello"})",
        R"({"type":"Turn","transcript":"hello world","end_of_turn":true})",
        R"({"type":"Termination"})"},
       false,
       {"hel", "hello", "hello world", "hello world"},
       "hello world<end>"},
      {"formatted turn replaces the unformatted one",
       {R"({"type":"Turn","transcript":"hello world","end_of_turn":true})",
        R"({"type":"Turn","transcript":"Hello world.","end_of_turn":true,"turn_is_formatted":true})"},
       true,
       {"hello world", "Hello world.", "Hello world."},
       "Hello world.<end>"},
      {"formatted first turn is appended; ignored messages",
       {R"({"type":"Turn","transcript":"One.","turn_is_formatted":true})", R"({})", R"([1])", "5",
        R"({"type":"Turn","transcript":"x"} trailing)", R"({"type":"Turn","transcript":""})",
        R"({"type":"Turn","transcript":"","end_of_turn":true})",
        R"({"type":"Turn","transcript":"two","end_of_turn":"true"})"},
       true,
       {"One.", "One. two", "One. two"},
       "One.<end> two"},
      {"termination with nothing", {R"({"type":"Termination"})"}, false, {""}, ""},
      {"error with message",
       {R"({"type":"Turn","transcript":"x"})", R"({"type":"Error","message":"bad audio"})"},
       false,
       {"x", "x"},
       std::nullopt,
       "AssemblyAI realtime error: bad audio"},
      {"error without message",
       {R"({"type":"Error"})"},
       false,
       {""},
       std::nullopt,
       "AssemblyAI realtime error: AssemblyAI streaming error"},
      {"older protocol, and a turn that also names one",
       {R"({"type":"Status","message_type":"FinalTranscript","text":"ok"})",
        R"({"type":"Turn","message_type":"FinalTranscript","transcript":"turn"})",
        R"({"message_type":"PartialTranscript","text":5,"transcript":"hi"})",
        R"({"message_type":"SessionTerminated"})"},
       true,
       {"ok", "ok turn", "ok", "ok turn"},
       "ok<end> turn"},
      {"older partial and final",
       {R"({"message_type":"PartialTranscript","transcript":"pa"})",
        R"({"message_type":"FinalTranscript","text":"part"})",
        R"({"message_type":"PartialTranscript","text":"next"})"},
       true,
       {"pa", "part", "part next", "part next"},
       "part<end> next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WsReply> script;
    for (const auto& message : c.messages) script.push_back(WsReply::text(message));
    if (c.close) script.push_back(WsReply::close(1000, ""));
    // Each row gets a fresh buffer and compares only the texts shown since it began, so rows do
    // not affect one another.
    expect_reader_run(run_assemblyai_reader, script, c.error, c.shown, c.final_text);
  }
  // This comes from the message with " trailing" after its object; the other odd messages, such as
  // 5 and [1], are valid JSON and are just ignored.
  EXPECT_TRUE(capture.contains(log::Level::warn, "Failed to parse AssemblyAI realtime payload: "));
}

}  // namespace
}  // namespace murmurpad::realtime
