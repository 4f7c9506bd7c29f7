// Volcano Engine sessions against the stand-in: the initialisation and audio frames byte for
// byte, the ready wait's answers and its 5 s limit, the 10 s final wait, refused upgrades with
// their log dumps and bubble texts, and the reader's frame sequences.
#include <gtest/gtest.h>

#include "net/http_status.hpp"
#include "provider_fixture.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/providers/volcano.hpp"
#include "realtime/providers/volcano_frames.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::WsFrame;
using testing::WsReply;

// The length matters to the log checks: it is long enough for the masked form to show the first
// four characters, "app-".
constexpr const char* kAppId = "app-12345678";  // 12 characters

// Each shift leaves the wanted byte lowest and the narrowing drops the rest, so the highest byte
// goes first: 45000001 is 0x02AEA541 and becomes 02 AE A5 41.
std::string u32(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  return out;
}

// A full server response with a gzip JSON payload (and a sequence field when flags say so).
std::string response_frame(std::uint8_t flags, const json& payload) {
  // The size field counts these packed bytes, not the length of the JSON text.
  const std::string packed = *gzip_compress_payload(payload.dump());
  std::string frame{'\x11', static_cast<char>(0x90 | flags), '\x11', '\0'};
  // The sequence goes in for flags 0x1 and 0x3 and stays out for 0x0 and 0x2. A field that did not
  // match the flag would shift the size, and the parser would read the wrong bytes as the length.
  if ((flags & 0x1) != 0) frame += u32(1);
  return frame + u32(static_cast<std::uint32_t>(packed.size())) + packed;
}

// The third byte is zero, so the message travels as plain bytes. An error frame has its code where
// a response may have a sequence, followed by the size.
std::string error_frame(std::uint32_t code, const std::string& message) {
  return std::string{'\x11', '\xF0', '\x00', '\0'} + u32(code) +
         u32(static_cast<std::uint32_t>(message.size())) + message;
}

std::string inflated_payload(const WsFrame& frame) {
  // The payload starts after four bytes each of header, sequence and size. This holds for the
  // client's frames, which carry a sequence; a server frame without one would be cut too late.
  return *gzip_decompress_payload(std::string_view(frame.bytes).substr(12));
}

bool is_last_frame(const WsFrame& frame) {
  // 0x23 is an audio frame, type 2, with the final flags, 3. The length is checked before the
  // second byte is read.
  return frame.kind == WsFrame::Kind::binary && frame.bytes.size() >= 2 && frame.bytes[1] == '\x23';
}

class VolcanoSession : public TimedProviderSession {
 protected:
  VolcanoSession()
      : ws_url("VOLCANO_ENGINE_RT_WS_URL", ws.url() + "/api/v3/sauc/bigmodel_async"),
        resource_id("VOLCANO_ENGINE_RT_RESOURCE_ID", std::nullopt) {}

  // Each call builds an equal configuration, so a test can build the expected initialisation
  // request again and compare it with the one that was sent.
  static RealtimeSessionConfig config() {
    return RealtimeSessionConfig(providers::AppIdAndTokenCredentials{kAppId, kTestKey},
                                 "volcengine", "bigmodel-streaming", "zh", "alpha\nbeta");
  }

  // Ready at the initialisation frame, and the final text at the last audio frame.
  void answer_with_final(std::string text) {
    // The text is captured by value because the handler is called after this method has returned.
    ws.on_frame([text](const WsFrame& frame, std::size_t index) {
      std::vector<WsReply> replies;
      if (index == 0) replies.push_back(WsReply::binary(response_frame(0x1, json::object())));
      if (is_last_frame(frame)) {
        // Flags 0x3 mark the response as final; with 0x1 the reader would show the text as a
        // preview and go on waiting.
        replies.push_back(WsReply::binary(response_frame(0x3, {{"result", {{"text", text}}}})));
      }
      return replies;
    });
  }

  std::vector<WsFrame> binary_frames() const { return frames_of(WsFrame::Kind::binary); }

  testing::ScopedEnv ws_url;
  testing::ScopedEnv resource_id;
};

TEST_F(VolcanoSession, InitialisationAndAudioFramesByteForByte) {
  answer_with_final("你好世界");
  // 4000 samples are 8000 bytes of 16-bit audio: two frames of 3200 and a last one of 1600.
  const std::vector<float> samples = ramp(4000, 0.2F);
  EXPECT_TRUE(run(RealtimeKind::VolcanoEngine, config(), {samples}));

  ASSERT_EQ(ws.handshakes().size(), 1U);
  const testing::WsHandshake handshake = ws.handshakes()[0];
  EXPECT_EQ(handshake.target, "/api/v3/sauc/bigmodel_async");
  EXPECT_EQ(handshake.header("X-Api-App-Key"), kAppId);
  EXPECT_EQ(handshake.header("X-Api-Access-Key"), kTestKey);
  EXPECT_EQ(handshake.header("X-Api-Resource-Id"), "volc.bigasr.sauc.duration");
  // The connect id is not known beforehand, so its length alone is checked: 36 is that of a UUID
  // written with hyphens.
  EXPECT_EQ(handshake.header("X-Api-Connect-Id")->size(), 36U);

  const std::vector<WsFrame> frames = binary_frames();
  // The initialisation frame, two full audio frames and the last one.
  ASSERT_EQ(frames.size(), 4U);
  // The length is given because the literal holds zero bytes, at which the string would otherwise
  // end.
  EXPECT_EQ(frames[0].bytes.substr(0, 8), std::string("\x11\x11\x11\x00\x00\x00\x00\x01", 8));
  EXPECT_EQ(frames[0].bytes.substr(12, 10),
            std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
  EXPECT_EQ(inflated_payload(frames[0]), *build_volcano_init_request(config(), kAppId));
  const std::string pcm = f32_to_pcm16_bytes(samples);
  EXPECT_EQ(frames[1].bytes.substr(0, 8), std::string("\x11\x21\x01\x00\x00\x00\x00\x02", 8));
  EXPECT_EQ(inflated_payload(frames[1]), pcm.substr(0, 3200));
  EXPECT_EQ(frames[2].bytes.substr(0, 8), std::string("\x11\x21\x01\x00\x00\x00\x00\x03", 8));
  EXPECT_EQ(inflated_payload(frames[2]), pcm.substr(3200, 3200));
  // The last frame takes the next number and negates it: after 1, 2 and 3 comes -4, which is FF FF
  // FF FC.
  EXPECT_EQ(frames[3].bytes.substr(0, 8), std::string("\x11\x23\x01\x00\xFF\xFF\xFF\xFC", 8));
  EXPECT_EQ(inflated_payload(frames[3]), pcm.substr(6400));
  EXPECT_EQ(inflated_payload(frames[3]).size(), 1600U);
  for (const WsFrame& frame : frames) {
    // The size field counts the compressed payload, which is what remains of the frame after its
    // 12 leading bytes.
    EXPECT_EQ(u32(static_cast<std::uint32_t>(frame.bytes.size() - 12)), frame.bytes.substr(8, 4));
  }
  // The log gives the sequence before it is negated here, and the sign as sent in the line after.
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[VOLCENG RT] Sending final audio frame: 1600 bytes pending, "
                               "sequence_id=4"));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[VOLCENG RT] Sending FINAL audio frame: flag=0x03, sequence=-4, "
                               "payload_len=1600"));
  EXPECT_TRUE(capture.contains(
      log::Level::info, "[VOLCENG RT] ✅ Final audio frame sent with FLAG_FINAL_PACKET (0x03)"));
  // The length is in characters: the four of this text take 12 bytes in UTF-8. The line gives the
  // count alone, and the check below makes sure that the dictated text itself stays out of the log
  // at this level.
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[VOLCENG RT] ✅ Received FINAL response (flags=0x03): len=4 chars"));
  EXPECT_FALSE(capture.contains(log::Level::info, "你好世界"));
  EXPECT_EQ(final_text(), "你好世界");
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT] Receiver task completed normally"));
  // The switching response is dumped with its headers.
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT] Status: 101 Switching Protocols"));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT]   upgrade: websocket"));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT]   sec-websocket-accept: "));
}

TEST_F(VolcanoSession, WholeFramesOnlyAndAnEmptyLastFrame) {
  answer_with_final("done");
  std::vector<std::vector<float>> chunks;
  for (int i = 0; i < 10; ++i) chunks.push_back(ramp(480, 0.01F * static_cast<float>(i)));
  // The empty chunk adds no frame of its own and does not disturb the numbering.
  chunks.push_back({});
  EXPECT_TRUE(run(RealtimeKind::VolcanoEngine, config(), chunks, 48000));
  // 10 x 160 samples at 16 kHz: one 3200-byte frame, then the last frame with nothing left.
  std::vector<WsFrame> frames = binary_frames();
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(inflated_payload(frames[1]).size(), 3200U);
  // One audio frame had sequence 2, so the last one is -3.
  EXPECT_EQ(frames[2].bytes.substr(0, 8), std::string("\x11\x23\x01\x00\xFF\xFF\xFF\xFD", 8));
  // Even with nothing left the payload is a gzip stream. Zero bytes would not unpack, and this
  // check would fail.
  EXPECT_EQ(inflated_payload(frames[2]), "");

  // The second run gets a new result buffer, so that the first run's final text is not in it.
  buffer = std::make_shared<RealtimeResultBuffer>("volcengine", "m", fake);
  // 3200 samples are 6400 bytes, exactly two full frames. The second of them is still sent as an
  // ordinary frame, and an empty one with sequence -4 ends the stream.
  EXPECT_TRUE(run(RealtimeKind::VolcanoEngine, config(), {ramp(3200, 0.1F)}));
  frames = binary_frames();
  ASSERT_EQ(frames.size(), 3U + 4U);
  EXPECT_EQ(frames.back().bytes.substr(0, 8), std::string("\x11\x23\x01\x00\xFF\xFF\xFF\xFC", 8));
  EXPECT_EQ(inflated_payload(frames.back()), "");
}

TEST_F(VolcanoSession, TheServicesFirstAnswer) {
  struct Case {
    const char* name;
    WsReply reply;
    std::string error;  // empty: ready
  };
  // Readiness is judged by the kind of answer, not by its content: a response whose JSON holds an
  // "error" key, a text frame and bytes that do not parse all count as ready. An error frame, a
  // close and a dropped connection refuse the session, each with its own message.
  const Case cases[] = {
      {"response", WsReply::binary(response_frame(0x1, {{"error", "bad"}})), ""},
      {"text", WsReply::text("hello"), ""},
      {"unparseable binary", WsReply::binary("xyz"), ""},
      {"server error", WsReply::binary(error_frame(45000001, "bad request")),
       "Server rejected initialization with error 45000001: bad request"},
      {"close with code", WsReply::close(1000, "bye"),
       "Server closed connection immediately after init: code=1000, reason='bye'"},
      {"close without code", WsReply::close_without_code(),
       "Server closed connection immediately after initialization"},
      {"dropped", WsReply::drop(), "Server closed connection before sending ready signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WsReply first = c.reply;
    // The first frame alone is answered, so each row's outcome rests on that one reply.
    ws.on_frame([first](const WsFrame&, std::size_t index) {
      return index == 0 ? std::vector<WsReply>{first} : std::vector<WsReply>{};
    });
    Result<> outcome = run(RealtimeKind::VolcanoEngine, config(), {});
    if (c.error.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
      EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT] ✅ Server ready confirmed"));
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_TRUE(capture.contains(log::Level::error,
                                 "[VOLCENG RT] ❌ Server rejected initialization: " + c.error));
  }
  // The captured log still holds the earlier rows' lines, so this can be checked after the loop.
  // "xyz" is three bytes, under the parser's minimum of eight, which gives the reason at the end
  // of the line.
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[VOLCENG RT] Could not parse server response, but proceeding: "
                               "Volcengine realtime frame too short"));
  EXPECT_TRUE(capture.contains(
      log::Level::error, "[VOLCENG RT]   - Credentials valid but lacking specific permissions"));
}

TEST_F(VolcanoSession, TheReadyWaitEndsAtFiveSeconds) {
  Running session = start_session(RealtimeKind::VolcanoEngine, config());
  // The initialisation frame.
  Result<> outcome = outcome_at_limit(session, 1, kVolcanoReadyLimit);
  EXPECT_EQ(outcome.error(), "Timeout waiting for server ready signal (5s)");
  EXPECT_TRUE(capture.contains(log::Level::error,
                               "[VOLCENG RT] Server did not respond after initialization frame"));
}

TEST_F(VolcanoSession, TheFinalWaitEndsAtTenSecondsWithoutAClosingHandshake) {
  // The initialisation is answered so that the session gets past the ready wait; the silence after
  // it then tests the final wait and not the first one.
  ws.on_frame([](const WsFrame&, std::size_t index) {
    return index == 0 ? std::vector<WsReply>{WsReply::binary(response_frame(0x1, json::object()))}
                      : std::vector<WsReply>{};
  });
  // The initialisation frame and the last frame.
  Result<> outcome =
      outcome_at_limit(RealtimeKind::VolcanoEngine, config(), 2, kVolcanoFinishLimit);
  EXPECT_EQ(outcome.error(),
            "Volcengine realtime transcription timed out waiting for final result");
  // After the limit the client does not send a close frame.
  EXPECT_TRUE(frames_of(WsFrame::Kind::close).empty());
}

TEST_F(VolcanoSession, RefusedUpgradesAreDumpedAndExplained) {
  // One refused status: the exact bubble text, and pieces that must turn up in the log. Status 500
  // has no lines of its own and gets the general text.
  struct Case {
    int status;
    std::string bubble;
    std::vector<std::string> lines;
  };
  // The same address the fixture puts in the environment; the bubble and the log must name it in
  // full for a 404.
  const std::string url = ws.url() + "/api/v3/sauc/bigmodel_async";
  const Case cases[] = {
      {403,
       "❌ 连接被拒绝 (403)\n请检查 app_id/token 是否有效，以及 resource_id "
       "是否正确。\nresource_id: "
       "volc.bigasr.sauc.duration",
       {"[VOLCENG RT]   - Missing or malformed headers",
        "[VOLCENG RT] Error message sent to Bubble: ❌ 连接被拒绝 (403)"}},
      {404,
       "❌ 连接失败\n\n端点不存在（错误 404）\n\nURL: " + url,
       {"[VOLCENG RT]   - Invalid endpoint URL: " + url,
        "[VOLCENG RT]   - Resource not found for resource_id: volc.bigasr.sauc.duration"}},
      {500, "❌ WebSocket 连接失败\n\n错误代码: 500\n\n请查看日志获取详细信息", {}},
  };
  for (const Case& c : cases) {
    // The first header must appear in the dump under its lower-case name. The second has a value
    // outside ASCII and must be left out, name included.
    ws.reject_upgrade(c.status, "refused", {{"X-Request-Id", "r-1"}, {"X-Odd", "caf\xC3\xA9"}});
    Result<> outcome = run(RealtimeKind::VolcanoEngine, config(), {ramp(160, 0.1F)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Volcengine realtime websocket handshake failed with status " +
                                   net::status_text(c.status));
    // back() on an empty vector is undefined, so the test stops here if no error was shown.
    ASSERT_FALSE(shown_errors().empty());
    // The rows share one list of shown errors, so this row's text is the last.
    EXPECT_EQ(shown_errors().back(), c.bubble);
    EXPECT_TRUE(
        capture.contains(log::Level::info, "[VOLCENG RT] Status: " + net::status_text(c.status)));
    EXPECT_TRUE(capture.contains(log::Level::error, "[VOLCENG RT] This usually indicates:"));
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT]   x-request-id: r-1"));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT] HTTP Response Body: refused"));
  EXPECT_FALSE(logged("x-odd"));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT]   x-api-app-key: app-***..."));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT]   x-api-access-key: ***"));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[VOLCENG RT]   x-api-resource-id: "
                               "volc.bigasr.sauc.duration"));
  // The app id also appears outside the header dump, and has to be masked there too.
  EXPECT_TRUE(capture.contains(log::Level::info, "app_id='app-***...'"));
  EXPECT_FALSE(logged(kAppId));
}

TEST_F(VolcanoSession, AFailedConnectionNamingA403IsExplainedInTheBubble) {
  // Nothing listens on port 403 here: the refusal's description names the URL, so "403".
  testing::ScopedEnv closed_port("VOLCANO_ENGINE_RT_WS_URL", "ws://127.0.0.1:403/x");
  // No handshake takes place, so there is no status to go by: the explanation is chosen because
  // the error's text contains 403. This bubble is worded differently from the one for a real 403
  // answer.
  Result<> outcome = run(RealtimeKind::VolcanoEngine, config(), {ramp(160, 0.1F)});
  ASSERT_FALSE(outcome);
  // Only the start is compared, since the rest of the message may vary.
  EXPECT_TRUE(outcome.error().starts_with(
      "Failed to connect Volcengine realtime websocket: connection failed (ws://127.0.0.1:403/x)"))
      << outcome.error();
  EXPECT_TRUE(capture.contains(log::Level::error, "[VOLCENG RT] ❌ Detected 403 Forbidden error"));
  EXPECT_TRUE(
      capture.contains(log::Level::error, "[VOLCENG RT] Resource ID: volc.bigasr.sauc.duration"));
  // The whole list is compared, so a second message in the bubble would fail the test.
  EXPECT_EQ(shown_errors(),
            (std::vector<std::string>{"❌ WebSocket 连接被拒绝（403）\nApp ID 或 Token 无效，或没有"
                                      "流式权限。\nresource_id: volc.bigasr.sauc.duration"}));
  EXPECT_TRUE(capture.contains(log::Level::info, "[VOLCENG RT] ✅ Error message sent to Bubble"));
}

TEST_F(VolcanoSession, ReaderFrameSequences) {
  // One run of the reader: the server's frames, the texts shown in order, the stored final text if
  // there is one, and the error it ends with.
  struct Case {
    const char* name;
    std::vector<WsReply> script;
    std::vector<std::string> shown{};
    std::optional<std::string> final_text{};
    std::string error{};
  };
  // Flag bit 0x2 marks a final response, with or without the sequence bit. A final one with text
  // ends the reader, so "never read" is not shown; a blank one does not, and the close that
  // follows stores the last preview, "a b". Blanks around a preview are trimmed for the bubble,
  // and "<end>" is hidden there but kept in the stored text. The "xyz" payload is not JSON and
  // changes nothing. A close before any text shows and stores nothing, yet is no error, while the
  // two error rows show one empty text.
  const Case cases[] = {
      {"preview then final",
       {WsReply::text("ignored"),
        WsReply::binary(response_frame(0x1, {{"result", {{"text", " hello "}}}})),
        WsReply::binary(response_frame(0x3, {{"result", {{"text", "hello world"}}}})),
        WsReply::binary(response_frame(0x1, {{"result", {{"text", "never read"}}}}))},
       {"hello", "hello world", "hello world"},
       "hello world"},
      {"final that already ends with the marker",
       {WsReply::binary(response_frame(0x2, {{"text", "done<end>"}}))},
       {"done", "done"},
       "done<end>"},
      {"final without text does not end; the close stores the previews' text",
       {WsReply::binary(response_frame(
            0x1, {{"result", {{"utterances", {{{"text", "a"}}, {{"text", "b"}}}}}}})),
        WsReply::binary(std::string("\x11\x91\x00\x00", 4) + u32(1) + u32(3) + "xyz"),
        WsReply::binary(response_frame(0x3, {{"result", {{"text", "  "}}}})),
        WsReply::close(1000, "")},
       {"a b", "a b"},
       "a b"},
      {"close before any text", {WsReply::close(1000, "")}, {}, std::nullopt},
      {"end of stream",
       {WsReply::binary(response_frame(0x0, {{"text", "x"}})), WsReply::drop()},
       {"x", "x"},
       "x"},
      {"server error",
       {WsReply::binary(error_frame(1013, "busy"))},
       {""},
       std::nullopt,
       "Volcengine realtime error 1013: busy"},
      {"unsupported type",
       {WsReply::binary(std::string("\x11\xB0\x00\x00\x00\x00\x00\x00", 8))},
       {""},
       std::nullopt,
       "Unsupported Volcengine realtime message type: 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is passed in directly, so these rows test its handling of frames apart from the
    // other session tests' ready and final waits.
    expect_reader_run(run_volcano_reader, c.script, c.error, c.shown, c.final_text);
    if (!c.error.empty()) {
      // The error must be in the buffer's state as well as in the reader's own result.
      EXPECT_EQ(buffer->snapshot_realtime_state().error, c.error);
    }
  }
  // This comes from the "end of stream" row: the connection dropped without a close, no final
  // response had come, and the one character of "x" was already held.
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[VOLCENG RT] WebSocket stream ended without explicit close "
                               "(final_seen=false, committed_len=1)"));
}

}  // namespace
}  // namespace murmurpad::realtime
