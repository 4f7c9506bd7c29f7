// Soniox file transcription over a WebSocket stand-in (wss with the test CA): the configuration,
// the paced audio frames, the tokens that make the text, and the limits of a silent service.
#include "providers/soniox_stream.hpp"

#include <gtest/gtest.h>

#include "providers/soniox_service.hpp"
#include "service_fixture.hpp"
#include "support/ws_stand_in.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::WsFrame;
using murmurpad::testing::WsReply;
using murmurpad::testing::WsStandIn;

// TearDown searches the log for "77aa66bb", a piece of this key, so a new key here needs a new
// fragment there or the leak check passes without checking anything.
constexpr const char* kSonioxStreamKey = "soniox-stream-key-77aa66bb55cc";

// Low byte first, as RIFF wants it: 0x1234 becomes the bytes 34 12. le32 builds on this by writing
// the low half before the high half.
std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A 16-bit PCM WAV file of interleaved samples.
std::string pcm16_wav(std::uint16_t channels, std::uint32_t rate,
                      const std::vector<std::int16_t>& samples) {
  // The cast to unsigned keeps the bit pattern of negative samples, so -1 becomes 0xFFFF and is
  // written as FF FF.
  std::string data;
  for (std::int16_t s : samples) data += le16(static_cast<std::uint16_t>(s));
  // The 16 bytes of a plain PCM format chunk: format 1, channels, rate, bytes per second, bytes
  // per sample group, bits per sample. Mono at 16000 gives 32000 bytes per second and groups of 2
  // bytes.
  std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2) +
                    le16(static_cast<std::uint16_t>(channels * 2)) + le16(16);
  // One operand has to be a std::string, since two literals cannot be joined with +. Samples are
  // two bytes wide, so the data length is even and the chunk needs no padding byte.
  std::string body = "WAVE" + std::string("fmt ") + le32(16) + fmt + "data" +
                     le32(static_cast<std::uint32_t>(data.size())) + data;
  // The RIFF size counts what follows the size field: 4 bytes of "WAVE", 24 of format chunk, 8 of
  // data header and the samples, so 36 plus the data size.
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The tokens are pasted in as raw JSON, so callers pass a complete array, "[]" for none.
std::vector<WsReply> finish_with(std::string tokens) {
  return {WsReply::text(R"({"tokens":)" + tokens + R"(,"finished":true})")};
}

class SonioxStream : public testing::TlsServiceTest {
 protected:
  SonioxStream()
      : ws(*ca), soniox_url("MURMURPAD_SONIOX_REALTIME_BASE_URL", ws.http_url()) {}

  // Runs after each test of the fixture, so all of them also prove that the key stays out of the
  // log messages.
  void TearDown() override {
    ServiceTest::TearDown();
    for (const auto& record : capture.records()) {
      ASSERT_EQ(record.message.find("77aa66bb"), std::string::npos) << record.message;
    }
  }

  // Answers the end of the audio (an empty text frame) with these tokens.
  void answer_end_with(std::string tokens) {
    // Frame 0 is the configuration, so the answer waits for a later, empty text frame. The tokens
    // are captured by value because the handler is called after this function has returned.
    ws.on_frame([tokens](const WsFrame& frame, std::size_t index) -> std::vector<WsReply> {
      if (index > 0 && frame.kind == WsFrame::Kind::text && frame.bytes.empty()) {
        return finish_with(tokens);
      }
      return {};
    });
  }

  void write_recording(const std::string& wav) { murmurpad::testing::write_file(audio_path, wav); }

  // The call runs on the fixture's fake clock unless a test hands in another one. With the fake
  // clock the test lists the expected waits itself through run_with_waits.
  boost::asio::awaitable<Result<std::string>> stream(std::optional<std::string> target = {},
                                                      runtime::Clock* with_clock = nullptr) {
    // The language ends up in language_hints and "alpha" in the context field of the first frame,
    // as the first test spells out.
    return soniox_stream_wav_file(kSonioxStreamKey, audio_path,
                                  TranscriptionOptions("realtime", "en", "alpha"),
                                  std::move(target), with_clock ? *with_clock : clock);
  }

  std::vector<WsFrame> binary_frames() const {
    std::vector<WsFrame> found;
    for (const auto& frame : ws.frames()) {
      if (frame.kind == WsFrame::Kind::binary) found.push_back(frame);
    }
    return found;
  }

  WsStandIn ws;
  ScopedEnv soniox_url;
};

TEST_F(SonioxStream, OneSecondGoesOutAsPacedFramesAfterTheConfiguration) {
  // 16000 samples are 32000 bytes. A frame holds 120 ms, which is 1920 samples or 3840 bytes, so
  // the second splits into 8 full frames and a rest of 1280 bytes.
  write_recording(pcm16_wav(1, 16000, std::vector<std::int16_t>(16000, 7)));
  // One token for each case: the original text and the translation that is not final are left out,
  // and the two final translated tokens join to "Hello world".
  answer_end_with(
      R"([{"text":"Hola","is_final":true,"translation_status":"original"},{"text":"Hello","is_final":true,"translation_status":"translation"},{"text":" world","is_final":true,"translation_status":"translation"},{"text":" not yet","is_final":false,"translation_status":"translation"}])");
  // Nine waits for nine audio frames: the short last frame is followed by a full 120 ms too.
  const auto text = run_with_waits(stream("es"), std::vector<std::chrono::milliseconds>(9, 120ms));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hello world");

  auto frames = ws.frames();
  // The closing handshake may or may not have arrived yet.
  std::erase_if(frames, [](const WsFrame& frame) { return frame.kind == WsFrame::Kind::close; });
  // One configuration, nine audio frames and the empty text frame that ends the audio.
  ASSERT_EQ(frames.size(), 11u);
  EXPECT_EQ(frames[0].kind, WsFrame::Kind::text);
  // The comparison is byte for byte and relies on nlohmann's default of writing object keys in
  // alphabetical order.
  EXPECT_EQ(
      frames[0].bytes,
      std::string(R"({"api_key":")") + kSonioxStreamKey +
          R"(","audio_format":"pcm_s16le","context":"alpha","enable_endpoint_detection":false,"language_hints":["en"],"model":"stt-rt-preview","num_channels":1,"sample_rate":16000,"translation":{"target_language":"es","type":"one_way"}})");
  for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(frames[i].bytes.size(), 3840u) << i;
  EXPECT_EQ(frames[9].bytes.size(), 1280u);
  // Sample value 7 is 07 00 in little-endian order. The explicit length 4 is needed because the
  // literal contains zero bytes, at which a plain C string would stop.
  EXPECT_EQ(frames[1].bytes.substr(0, 4), std::string("\x07\x00\x07\x00", 4));
  EXPECT_EQ(frames[10].kind, WsFrame::Kind::text);
  EXPECT_TRUE(frames[10].bytes.empty());
  EXPECT_EQ(ws.handshakes().at(0).target, "/transcribe-websocket");
  EXPECT_TRUE(logged("[SONIOX] 启用实时翻译目标语言: es"));
}

TEST_F(SonioxStream, StereoAtFortyEightKilohertzArrivesDownMixedAtSixteen) {
  // 4800 pairs at 48 kHz last 100 ms. Mixing averages 1000 and 3000 to 2000, and the drop to 16
  // kHz leaves 1600 samples, or 3200 bytes, which fit in one frame.
  std::vector<std::int16_t> stereo;
  for (int i = 0; i < 4800; ++i) {
    stereo.push_back(1000);
    stereo.push_back(3000);
  }
  write_recording(pcm16_wav(2, 48000, stereo));
  // None of these tokens has a translation status, so the text comes from the fallback over all
  // tokens. The blank token in the middle adds nothing, which gives "ab" and not "a b".
  answer_end_with(R"([{"text":"a","is_final":true},{"text":" ","is_final":true},{"text":"b","is_final":true}])");
  const auto text = run_with_waits(stream(), {120ms});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "ab");
  const auto frames = binary_frames();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].bytes.size(), 3200u);
  for (std::size_t i = 0; i < frames[0].bytes.size(); i += 2) {
    ASSERT_EQ(frames[0].bytes.substr(i, 2), le16(2000)) << i;
  }
  // The fallback is logged even though no target language was asked for.
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "No translated tokens found in Soniox response, falling back to all text"));
  EXPECT_FALSE(json::parse(ws.frames().at(0).bytes).contains("translation"));
}

TEST_F(SonioxStream, FramesAreSentInRealTime) {
  // Exactly four full frames of 1920 samples.
  write_recording(pcm16_wav(1, 16000, std::vector<std::int16_t>(1920 * 4, 1)));
  answer_end_with("[]");
  // The real clock makes the pauses real, so this test takes about half a second and needs no list
  // of waits.
  const auto text = run(stream(std::nullopt, &runtime::real_clock()));
  ASSERT_TRUE(text) << text.error();
  const auto frames = binary_frames();
  ASSERT_EQ(frames.size(), 4u);
  // Four 120 ms waits lie between the first audio frame and the end of the audio; arrival times
  // jitter a little.
  WsFrame end_of_audio;
  for (const auto& frame : ws.frames()) {
    if (frame.kind == WsFrame::Kind::text && frame.bytes.empty()) end_of_audio = frame;
  }
  const auto span = end_of_audio.at - frames.front().at;
  // The nominal span is 4 times 120 ms, so 480 ms. Sending without pauses would fall far below the
  // lower limit.
  EXPECT_GE(span, 400ms);
  EXPECT_LE(span, 1500ms);
}

TEST_F(SonioxStream, TheServicesErrorEndsTheCall) {
  // A recording without samples sends no audio frames, so there is nothing to wait for and plain
  // run is enough.
  write_recording(pcm16_wav(1, 16000, {}));
  ws.on_frame([](const WsFrame& frame, std::size_t) -> std::vector<WsReply> {
    if (frame.bytes.empty()) return {WsReply::text(R"({"error_code":401,"error_message":"Invalid API key."})")};
    return {};
  });
  // A numeric code is printed bare. In the second reply the code is a JSON string and keeps its
  // quotes, and the absent message becomes "Unknown error".
  EXPECT_EQ(run(stream()).error(), "Soniox error 401: Invalid API key.");
  ws.on_frame([](const WsFrame& frame, std::size_t) -> std::vector<WsReply> {
    if (frame.bytes.empty()) return {WsReply::text(R"({"error_code":"503"})")};
    return {};
  });
  EXPECT_EQ(run(stream()).error(), "Soniox error \"503\": Unknown error");
}

TEST_F(SonioxStream, ASilentServiceEndsThirtySecondsAfterTheAudio) {
  write_recording(pcm16_wav(1, 16000, std::vector<std::int16_t>(100, 1)));
  // 100 samples make one short frame with its 120 ms wait. The 30 seconds are counted from the end
  // of the audio, as a second wait of its own.
  const auto text = run_with_waits(stream(), {120ms, 30000ms});
  EXPECT_EQ(text.error(), "Soniox stream did not finish within 30 s");
}

TEST_F(SonioxStream, ARefusedUpgradeAndBadFilesAreNamed) {
  write_recording(pcm16_wav(1, 0, {1, 2}));
  answer_end_with("[]");
  EXPECT_EQ(run(stream()).error(), "Failed to parse WAV file: sample rate is 0");
  write_recording("not a wav file");
  EXPECT_TRUE(run(stream()).error().starts_with("Failed to parse WAV file: ")) ;
  // The recording on disk is still the text that is no WAV file, yet the expected error is the
  // handshake's: a refused upgrade is reported ahead of a bad file.
  ws.reject_upgrade(403, "no");
  EXPECT_EQ(run(stream()).error(), "Unexpected status from Soniox WebSocket handshake: 403 Forbidden");
}

TEST_F(SonioxStream, TheRealtimeModelAndTranslationReachTheStream) {
  write_recording(pcm16_wav(1, 16000, {}));
  answer_end_with(R"([{"text":"Hallo","is_final":true,"translation_status":"translation"}])");
  const auto& service = transcription_service(core::ApiProvider::Soniox);
  const ProviderCredentials key = ApiKeyCredentials{kSonioxStreamKey};
  // The model name is matched despite its capital letter and the blanks around it, and the call
  // then takes the WebSocket path.
  const auto text = run(service.transcribe_translated_or_plain(
      audio_path, key, TranscriptionOptions(" Realtime ", "auto", ""), std::string("de")));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hallo");
  EXPECT_EQ(json::parse(ws.frames().at(0).bytes)["translation"]["target_language"], "de");
  EXPECT_EQ(run(service.transcribe(audio_path, NoCredentials{}, TranscriptionOptions())).error(),
            "Invalid credentials type for Soniox");
}

TEST(SonioxResample, LinearInterpolationTable) {
  std::vector<std::int16_t> thirds(4800);
  for (std::size_t i = 0; i < thirds.size(); ++i) thirds[i] = static_cast<std::int16_t>(i);
  // Going from 48000 to 16000 steps three input samples per output, so output i is input 3i and
  // 4800 samples become 1600.
  const auto down = resample_to_16k(thirds, 48000);
  ASSERT_EQ(down.size(), 1600u);
  for (std::size_t i = 0; i < down.size(); ++i) ASSERT_EQ(down[i], static_cast<std::int16_t>(3 * i));
  // At double the rate output i lies at input position i/2: output 1 is halfway between 0 and 100,
  // so 50. The last output, at 3.5, has no right-hand neighbour and repeats 300.
  EXPECT_EQ(resample_to_16k(std::vector<std::int16_t>{0, 100, 200, 300}, 8000),
            (std::vector<std::int16_t>{0, 50, 100, 150, 200, 250, 300, 300}));
  // The two extremes differ by 65535, which does not fit in 16 bits, so the interpolation has to
  // be done in a wider type. The midpoint of -0.5 comes out as 0.
  EXPECT_EQ(resample_to_16k(std::vector<std::int16_t>{-32768, 32767}, 8000),
            (std::vector<std::int16_t>{-32768, 0, 32767, 32767}));
}

}  // namespace
}  // namespace murmurpad::providers
