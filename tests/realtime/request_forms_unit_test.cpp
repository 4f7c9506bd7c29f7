// The messages the Soniox, ElevenLabs, AssemblyAI and Qwen sessions send, how ElevenLabs errors
// are shown, and how AssemblyAI joins its turns.
#include <gtest/gtest.h>

#include "realtime/elevenlabs_realtime.hpp"
#include "realtime/providers/assemblyai.hpp"
#include "realtime/providers/qwen.hpp"
#include "realtime/soniox_realtime.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::realtime {
namespace {

using nlohmann::json;

// Checks the functions that build outgoing messages and addresses, read error texts and join
// turns, all as plain calls without a socket or a session. Expected messages are compared as whole
// strings where the exact bytes matter, and parsed where a single member is of interest. The
// configuration built here is labelled as Soniox but also feeds the AssemblyAI tests, where only
// the language and the vocabulary vary.
RealtimeSessionConfig config_with(std::string language, std::string vocabulary) {
  return RealtimeSessionConfig(providers::ApiKeyCredentials{"key"}, "soniox", "realtime",
                               std::move(language), std::move(vocabulary));
}

TEST(SonioxConfig, KeysInOrderAndTheOptionalMembers) {
  // The members come out in alphabetical order, so the strings can be compared directly. The
  // language is trimmed and cut to its first part, from " zh-Hant " to zh.
  EXPECT_EQ(soniox_realtime_config("k-1", config_with(" zh-Hant ", "alpha, beta")),
            R"({"api_key":"k-1","audio_format":"pcm_s16le","context":"alpha, beta",)"
            R"("enable_endpoint_detection":false,"language_hints":["zh"],)"
            R"("model":"stt-rt-preview","num_channels":1,"sample_rate":16000})");
  // Automatic detection, in any case of letters, leaves out the language hints, and a vocabulary
  // of blanks leaves out the context.
  EXPECT_EQ(soniox_realtime_config("k-1", config_with("AUTO", " \n ")),
            R"({"api_key":"k-1","audio_format":"pcm_s16le","enable_endpoint_detection":false,)"
            R"("model":"stt-rt-preview","num_channels":1,"sample_rate":16000})");
  // A vocabulary that is not blank is passed on untouched, with its outer spaces.
  EXPECT_EQ(json::parse(soniox_realtime_config("k", config_with("iw", " x ")))["context"], " x ");
  // The older code iw for Hebrew is sent as he.
  EXPECT_EQ(json::parse(soniox_realtime_config("k", config_with("iw", "")))["language_hints"],
            json::array({"he"}));
}

TEST(ElevenLabsForms, QueryAndMessages) {
  // The scheme changes from https to wss. Only the space is escaped, since ~ . - and _ may stand
  // in a query as they are, and "Auto" drops language_code.
  EXPECT_EQ(elevenlabs_realtime_url("https://api.elevenlabs.io", "scribe v2~x.y-z_", "Auto"),
            "wss://api.elevenlabs.io/v1/speech-to-text/realtime?model_id=scribe%20v2~x.y-z_"
            "&encoding=pcm_16000&sample_rate=16000&commit_strategy=manual&audio_format=pcm_16000");
  EXPECT_EQ(elevenlabs_realtime_url("http://127.0.0.1:9", "m", "zh_TW"),
            "ws://127.0.0.1:9/v1/speech-to-text/realtime?model_id=m&encoding=pcm_16000"
            "&sample_rate=16000&commit_strategy=manual&audio_format=pcm_16000&language_code=zh-TW");
  // English loses its region, while zh_TW above keeps it as zh-TW.
  EXPECT_TRUE(elevenlabs_realtime_url("http://h", "m", "EN-US").ends_with("&language_code=en"));
  // Encoding works on UTF-8 bytes, so the accented letter becomes two escapes; the slash and the
  // plus are escaped as well.
  EXPECT_EQ(percent_encode("é/+"), "%C3%A9%2F%2B");

  // The commit carries a full frame of silence: 640 zero samples are 1280 bytes, which give 1707
  // letters A and one padding sign. That is why it has the same audio length as a full audio
  // message.
  EXPECT_EQ(elevenlabs_commit_message(), R"({"audio_base_64":")" + std::string(1707, 'A') +
                                             R"(=","commit":true,"message_type":"input_audio_chunk",)"
                                             R"("sample_rate":16000})");
  // 0.5 becomes 16384, or hex 4000; with the low byte first that is 00 40, which base64 writes as
  // AEA=.
  EXPECT_EQ(elevenlabs_audio_message(std::vector<float>{0.5F}),
            R"({"audio_base_64":"AEA=","message_type":"input_audio_chunk","sample_rate":16000})");
  // Without samples the result is an empty string, not a message with empty audio.
  EXPECT_EQ(elevenlabs_audio_message({}), "");
}

TEST(ElevenLabsForms, ErrorMessageSources) {
  struct Case {
    const char* message;
    std::string shown;
  };
  // A top-level message wins over the nested one, but only if it is a string; with 5 there the
  // nested one is used. A numeric code is passed over as well, which leaves error_message. An
  // error that is a bare string is not read, so the raw text is shown.
  const Case cases[] = {
      {R"({"message":"top","error":{"message":"inner"}})", "top"},
      {R"({"message":5,"error":{"message":"inner"}})", "inner"},
      {R"({"error":{"code":"rate_limited"}})", "ElevenLabs realtime error (rate_limited)"},
      {R"({"error":{"code":7},"error_message":"plain"})", "plain"},
      {R"({"error":"flat"})", "Unknown ElevenLabs realtime error (raw='RAW')"},
      {R"([1,2])", "Unknown ElevenLabs realtime error (raw='RAW')"},
  };
  for (const Case& c : cases) {
    // The raw text is a separate argument, so the fallback quotes "RAW" and not the parsed
    // message.
    EXPECT_EQ(extract_elevenlabs_error_message(json::parse(c.message), "RAW"), c.shown) << c.message;
  }
}

TEST(AssemblyAiForms, ConfigurationPicksTheModelByLanguage) {
  EXPECT_EQ(build_assemblyai_streaming_config(config_with("en", ""), 16000).dump(),
            R"({"encoding":"pcm_s16le","format_turns":true,"sample_rate":16000,)"
            R"("speech_model":"universal-streaming-english","type":"UpdateConfiguration"})");
  // No language and automatic detection both count as English, as do a regional code and the
  // written-out word.
  for (const char* english : {"", " AUTO ", "EN-GB", "english"}) {
    EXPECT_EQ(build_assemblyai_streaming_config(config_with(english, ""), 16000)["speech_model"],
              "universal-streaming-english")
        << english;
  }
  // A lone "e" is not enough to count as English.
  for (const char* other : {"fr", "zh", "e"}) {
    EXPECT_EQ(build_assemblyai_streaming_config(config_with(other, ""), 16000)["speech_model"],
              "universal-streaming-multi")
        << other;
  }
}

TEST(AssemblyAiForms, KeyTerms) {
  // 150 terms, more than the 100 that are kept.
  std::string many;
  for (int i = 0; i < 150; ++i) many += "t" + std::to_string(i) + ",";
  const std::string sixty(60, 'x');
  // 50 characters but 100 bytes; that it survives whole shows that the limit of 50 counts
  // characters.
  std::string fifty_wide;
  for (int i = 0; i < 50; ++i) fifty_wide += "\xC3\xA9";  // é
  // Commas, semicolons and line breaks separate terms, while a tab inside a term stays. Blank
  // terms vanish, repeated ones are kept, and 60 letters are cut to 50.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"alpha, beta;gamma\n\n  delta  ", {"alpha", "beta", "gamma", "delta"}},
      {"a\tb\r\n", {"a\tb"}},
      {"dup,dup", {"dup", "dup"}},
      {sixty, {std::string(50, 'x')}},
      {fifty_wide, {fifty_wide}},
  };
  for (const auto& [vocabulary, terms] : cases) {
    const json config = build_assemblyai_streaming_config(config_with("en", vocabulary), 16000);
    EXPECT_EQ(config["keyterms_prompt"].get<std::vector<std::string>>(), terms) << vocabulary;
  }
  const json hundred = build_assemblyai_streaming_config(config_with("en", many), 16000);
  ASSERT_EQ(hundred["keyterms_prompt"].size(), 100U);
  // The first hundred are kept, so the last is t99.
  EXPECT_EQ(hundred["keyterms_prompt"][99], "t99");
  // When no term is left, the member is missing altogether instead of being an empty list.
  for (const char* none : {"", " ,;\n "}) {
    EXPECT_FALSE(build_assemblyai_streaming_config(config_with("en", none), 16000)
                     .contains("keyterms_prompt"));
  }
}

TEST(AssemblyAiForms, JoinTurns) {
  struct Case {
    std::vector<std::string> committed;
    std::optional<std::string> partial;
    std::string joined;
  };
  // Each committed turn is trimmed and gets <end> unless it already has one, and the parts are
  // joined with a space. A blank turn still leaves its marker, hence "Hi<end> <end>". The partial
  // is added as it is, with its trailing space and without a marker.
  const Case cases[] = {
      {{"Hello there.", " How are you? "}, "I am", "Hello there.<end> How are you?<end> I am"},
      {{"Hi", "   "}, std::nullopt, "Hi<end> <end>"},
      {{"done<end>"}, std::nullopt, "done<end>"},
      {{}, "partial ", "partial "},
      {{}, std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(join_assemblyai_turns(c.committed, c.partial), c.joined);
}

TEST(QwenForms, RealtimeUrl) {
  // Blanks around the base and slashes at its end are removed before the path is added. http
  // becomes ws, https becomes wss, a bare host gets wss, and ws or wss stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"https://host///", "wss://host/api-ws/v1/realtime?model=m"},
      {"http://host", "ws://host/api-ws/v1/realtime?model=m"},
      {" host/ ", "wss://host/api-ws/v1/realtime?model=m"},
      {"HTTPS://host", "wss://HTTPS://host/api-ws/v1/realtime?model=m"},
      {"ws://h:1", "ws://h:1/api-ws/v1/realtime?model=m"},
      {"wss://h", "wss://h/api-ws/v1/realtime?model=m"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(*build_qwen_realtime_url(base, "m"), url) << base;
  EXPECT_EQ(*build_qwen_realtime_url("https://h", " a b"), "wss://h/api-ws/v1/realtime?model= a b");
  // What remains after trimming is empty in all three cases, so an error comes back instead of an
  // address without a host.
  for (const char* empty : {"///", "  ", ""}) {
    EXPECT_EQ(build_qwen_realtime_url(empty, "m").error(),
              "Empty Qwen base URL for realtime websocket");
  }
}

TEST(QwenForms, SessionUpdateAndEventIds) {
  // This message has a fixed event id, so it needs no clock.
  EXPECT_EQ(qwen_session_update(" zh "),
            R"({"event_id":"event_session_update","session":{"input_audio_format":"pcm",)"
            R"("input_audio_transcription":{"language":"zh"},"modalities":["text"],)"
            R"("sample_rate":16000,"turn_detection":{"type":"none"}},"type":"session.update"})");
  // Without a definite language the whole transcription block is left out, not just the language
  // inside it.
  for (const char* none : {"auto", " AUTO ", "  ", ""}) {
    EXPECT_FALSE(json::parse(qwen_session_update(none))["session"].contains(
        "input_audio_transcription"))
        << none;
  }
  // The script part stays, whereas Soniox cuts zh-Hant to zh.
  EXPECT_EQ(json::parse(qwen_session_update("zh-Hans"))["session"]["input_audio_transcription"]
                                                     ["language"],
            "zh-Hans");
  runtime::FakeClock clock;
  EXPECT_EQ(qwen_event_id(clock), "event_1704067200000");
  // Five milliseconds must show in the last digit, so the id has millisecond precision and two
  // events within the same millisecond share one.
  clock.advance(std::chrono::milliseconds(5));
  EXPECT_EQ(qwen_event_id(clock), "event_1704067200005");
}

}  // namespace
}  // namespace murmurpad::realtime
