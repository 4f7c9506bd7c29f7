// The messages the Soniox and ElevenLabs sessions send, and how ElevenLabs errors are shown.
#include <gtest/gtest.h>

#include "realtime/elevenlabs_realtime.hpp"
#include "realtime/soniox_realtime.hpp"

namespace murmurpad::realtime {
namespace {

using nlohmann::json;

RealtimeSessionConfig config_with(std::string language, std::string vocabulary) {
  return RealtimeSessionConfig(providers::ApiKeyCredentials{"key"}, "soniox", "realtime",
                               std::move(language), std::move(vocabulary));
}

TEST(SonioxConfig, KeysInOrderAndTheOptionalMembers) {
  EXPECT_EQ(soniox_realtime_config("k-1", config_with(" zh-Hant ", "alpha, beta")),
            R"({"api_key":"k-1","audio_format":"pcm_s16le","context":"alpha, beta",)"
            R"("enable_endpoint_detection":false,"language_hints":["zh"],)"
            R"("model":"stt-rt-preview","num_channels":1,"sample_rate":16000})");
  EXPECT_EQ(soniox_realtime_config("k-1", config_with("AUTO", " \n ")),
            R"({"api_key":"k-1","audio_format":"pcm_s16le","enable_endpoint_detection":false,)"
            R"("model":"stt-rt-preview","num_channels":1,"sample_rate":16000})");
  EXPECT_EQ(json::parse(soniox_realtime_config("k", config_with("iw", " x ")))["context"], " x ");
  EXPECT_EQ(json::parse(soniox_realtime_config("k", config_with("iw", "")))["language_hints"],
            json::array({"he"}));
}

TEST(ElevenLabsForms, QueryAndMessages) {
  EXPECT_EQ(elevenlabs_realtime_url("https://api.elevenlabs.io", "scribe v2~x.y-z_", "Auto"),
            "wss://api.elevenlabs.io/v1/speech-to-text/realtime?model_id=scribe%20v2~x.y-z_"
            "&encoding=pcm_16000&sample_rate=16000&commit_strategy=manual&audio_format=pcm_16000");
  EXPECT_EQ(elevenlabs_realtime_url("http://127.0.0.1:9", "m", "zh_TW"),
            "ws://127.0.0.1:9/v1/speech-to-text/realtime?model_id=m&encoding=pcm_16000"
            "&sample_rate=16000&commit_strategy=manual&audio_format=pcm_16000&language_code=zh-TW");
  EXPECT_TRUE(elevenlabs_realtime_url("http://h", "m", "EN-US").ends_with("&language_code=en"));
  EXPECT_EQ(percent_encode("é/+"), "%C3%A9%2F%2B");

  EXPECT_EQ(elevenlabs_commit_message(), R"({"audio_base_64":")" + std::string(1707, 'A') +
                                             R"(=","commit":true,"message_type":"input_audio_chunk",)"
                                             R"("sample_rate":16000})");
  EXPECT_EQ(elevenlabs_audio_message(std::vector<float>{0.5F}),
            R"({"audio_base_64":"AEA=","message_type":"input_audio_chunk","sample_rate":16000})");
  EXPECT_EQ(elevenlabs_audio_message({}), "");
}

TEST(ElevenLabsForms, ErrorMessageSources) {
  struct Case {
    const char* message;
    std::string shown;
  };
  const Case cases[] = {
      {R"({"message":"top","error":{"message":"inner"}})", "top"},
      {R"({"message":5,"error":{"message":"inner"}})", "inner"},
      {R"({"error":{"code":"rate_limited"}})", "ElevenLabs realtime error (rate_limited)"},
      {R"({"error":{"code":7},"error_message":"plain"})", "plain"},
      {R"({"error":"flat"})", "Unknown ElevenLabs realtime error (raw='RAW')"},
      {R"([1,2])", "Unknown ElevenLabs realtime error (raw='RAW')"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_elevenlabs_error_message(json::parse(c.message), "RAW"), c.shown) << c.message;
  }
}

}  // namespace
}  // namespace murmurpad::realtime
