// The Qwen and Volcano Engine sessions over wss:// to a stand-in with the test CA's certificate,
// and plain ws:// to another host refused before any lookup.
#include <gtest/gtest.h>

#include "realtime/providers/volcano_frames.hpp"
#include "support/test_ca.hpp"

#include "provider_fixture.hpp"

namespace murmurpad::realtime {
namespace {

using nlohmann::json;
using testing::WsFrame;
using testing::WsReply;

// The members build on each other in the order of their declaration: the CA comes first, then the
// variable naming its file, then the server that uses its certificate, and last the two addresses,
// which exist only once the server does. Reordering them would use a member before it is built.
class SecureStream : public ProviderSession {
 protected:
  SecureStream()
      : ca_file("MURMURPAD_EXTRA_CA_FILE", ca.ca_file().string()),
        secure(ca),
        qwen_url("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", secure.http_url()),
        volcano_url("VOLCANO_ENGINE_RT_WS_URL", secure.url() + "/api/v3/sauc/bigmodel_async") {}

  testing::TestCa ca;
  testing::ScopedEnv ca_file;
  testing::WsStandIn secure;
  testing::ScopedEnv qwen_url;
  testing::ScopedEnv volcano_url;
};

TEST_F(SecureStream, QwenAndVolcanoStreamOverTls) {
  // One handler serves both services. Qwen is recognised by the JSON type of its commit message
  // and Volcano Engine by its binary frames. The index starts again with each connection, so the
  // first Volcano frame has index 0 although Qwen ran before it.
  secure.on_frame([](const WsFrame& frame, std::size_t index) {
    std::vector<WsReply> replies;
    if (has_json_type(frame, "input_audio_buffer.commit")) {
      replies.push_back(WsReply::text(
          R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"q"})"));
    }
    if (frame.kind == WsFrame::Kind::binary && index == 0) {
      // The length of 10 is given because the literal contains zero bytes and would otherwise end
      // at the first one. It is four header bytes, a four-byte size of 2 with the high byte first,
      // and the two bytes of "{}".
      replies.push_back(WsReply::binary(std::string("\x11\x90\x00\x00\x00\x00\x00\x02{}", 10)));
    }
    // The transcript is sent only in answer to a binary frame whose second byte is 0x23; other
    // binary frames after the first get no reply.
    if (frame.kind == WsFrame::Kind::binary && frame.bytes[1] == '\x23') {
      const std::string payload = R"({"text":"v"})";
      // The seven literal bytes are the header and the upper three bytes of the size; the cast
      // adds the lowest. The payload has 12 bytes, so the size ends in 12. One byte is enough only
      // up to 255.
      replies.push_back(WsReply::binary(std::string("\x11\x92\x00\x00\x00\x00\x00", 7) +
                                        static_cast<char>(payload.size()) + payload));
    }
    return replies;
  });
  EXPECT_TRUE(run(RealtimeKind::Qwen,
                  RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "qwen", "m", "", ""),
                  {ramp(160, 0.1F)}));
  // The transcript "q" ends up with an end marker behind it, whereas the Volcano text below
  // arrives without one.
  EXPECT_EQ(final_text(), "q<end>");
  EXPECT_TRUE(run(RealtimeKind::VolcanoEngine,
                  RealtimeSessionConfig(providers::AppIdAndTokenCredentials{"app", kTestKey},
                                        "volcengine", "m", "", ""),
                  {ramp(160, 0.1F)}));
  EXPECT_EQ(final_text(), "v");
  EXPECT_EQ(secure.connections(), 2U);
}

TEST_F(SecureStream, PlainWebSocketsToAnotherHostAreRefused) {
  testing::ScopedEnv plain("VOLCANO_ENGINE_RT_WS_URL", "ws://example.invalid/api");
  Result<> outcome = run(RealtimeKind::VolcanoEngine,
                         RealtimeSessionConfig(providers::AppIdAndTokenCredentials{"app", kTestKey},
                                               "volcengine", "m", "", ""),
                         {ramp(160, 0.1F)});
  EXPECT_EQ(outcome.error(),
            "Failed to connect Volcengine realtime websocket: ws:// is allowed only for this "
            "machine; use wss://");
  EXPECT_TRUE(capture.contains(log::Level::error, "[VOLCENG RT] === WebSocket Connection Error ==="));
  EXPECT_TRUE(capture.contains(log::Level::error, "[VOLCENG RT] URL: ws://example.invalid/api"));
  EXPECT_FALSE(logged("Detected 403"));
  EXPECT_TRUE(shown_errors().empty());
  EXPECT_EQ(secure.connections(), 0U);
}

}  // namespace
}  // namespace murmurpad::realtime
