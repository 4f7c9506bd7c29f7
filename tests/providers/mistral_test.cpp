// Mistral's client and service against a stand-in of its transcription and chat endpoints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "providers/audio_file.hpp"
#include "providers/mistral_client.hpp"
#include "providers/mistral_service.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using testing::kMistralKey;

constexpr const char* kTranscriptions = "/v1/audio/transcriptions";

// Runs the client directly, without the service layer, so that tests can pass raw languages,
// vocabularies and temperatures.
class MistralClient : public testing::ServiceTest {
 protected:
  boost::asio::awaitable<Result<std::string>> transcribe(std::string model, std::string language,
                                                         std::string vocabulary,
                                                         std::optional<float> temperature) {
    // This only builds the awaitable; the work starts when run or run_with_waits drives it.
    // Passing the fixture's clock lets a test state the retry waits it expects.
    return mistral_transcribe(audio_path, kMistralKey, std::move(model), std::move(language),
                              std::move(vocabulary), temperature, clock);
  }
};

TEST_F(MistralClient, FormFieldsFollowTheRequest) {
  server->on("POST", kTranscriptions, StandInReply::json(R"({"text":" bonjour "})"));
  struct Case {
    std::string language;
    std::string vocabulary;
    std::optional<float> temperature;
    std::vector<std::pair<std::string, std::string>> fields;  // after file and model
  };
  // An unset temperature sends no field, while 0.0 is a real value and is sent as "0". The
  // language "auto" is never sent. The vocabulary's words do not appear in any field: a vocabulary
  // with content shows only through timestamp_granularities, and a blank one counts as none.
  const Case cases[] = {
      {"auto", "", std::nullopt, {}},
      {"fr",
       "Kubernetes\n",
       0.0F,
       {{"timestamp_granularities", "segment"}, {"temperature", "0"}, {"language", "fr"}}},
      {"auto", " \n ", 0.3F, {{"temperature", "0.3"}}},
  };
  for (const Case& c : cases) {
    const auto text =
        run(transcribe("voxtral-mini-latest", c.language, c.vocabulary, c.temperature));
    // This endpoint's text is returned untouched, outer spaces included.
    EXPECT_EQ(text.value(), " bonjour ");
  }
  const auto requests = server->requests();
  // Fatal on purpose: the loop below uses one index for both the requests and the cases.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& parts = requests[i].parts;
    EXPECT_EQ(requests[i].header("Authorization"), std::string("Bearer ") + kMistralKey);
    // The exact count makes an unexpected extra field fail, and keeps the indexing below in range.
    ASSERT_EQ(parts.size(), 2 + cases[i].fields.size()) << i;
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].file_name, "audio.wav");
    EXPECT_EQ(parts[0].content_type, "audio/wav");
    EXPECT_EQ(parts[0].content, audio);
    EXPECT_EQ(parts[1].name, "model");
    EXPECT_EQ(parts[1].content, "voxtral-mini-latest");
    for (std::size_t f = 0; f < cases[i].fields.size(); ++f) {
      EXPECT_EQ(parts[2 + f].name, cases[i].fields[f].first) << i;
      EXPECT_EQ(parts[2 + f].content, cases[i].fields[f].second) << i;
    }
  }
  EXPECT_TRUE(logged("📋 [MISTRAL API] language: auto (未发送)"));
  EXPECT_TRUE(logged("🌡️ [MISTRAL API] 温度参数: None"));
  // The success line gives the length only: seven letters and two spaces make 9 bytes.
  EXPECT_TRUE(logged("✅ [MISTRAL API] Mistral转录成功: 9 bytes"));
  // The transcript is the user's speech, so no log line may contain it.
  for (const auto& line : api_log()) EXPECT_EQ(line.find("bonjour"), std::string::npos) << line;
}

TEST_F(MistralClient, UnsupportedLanguagesAreRefusedBeforeAnyRequest) {
  // Codes are matched exactly: "AUTO" is refused although "auto" is accepted, and an empty code
  // does not mean automatic.
  for (const char* language : {"AUTO", "zh", ""}) {
    for (const char* model : {"voxtral-mini-latest", "voxtral-small-latest"}) {
      const auto text = run(transcribe(model, language, "", std::nullopt));
      EXPECT_EQ(text.error(),
                "Language '" + std::string(language) +
                    "' is not supported by Mistral Voxtral models. Supported languages: English, "
                    "Spanish, French, Portuguese, Hindi, German, Dutch, Italian, Arabic");
    }
  }
  // Proves that the refusal happens locally, for both the transcription and the chat model.
  EXPECT_TRUE(server->requests().empty());
  // With a supported language the next check is reached: an empty recording is an error of its
  // own.
  murmurpad::testing::write_file(audio_path, "");
  EXPECT_EQ(run(transcribe("voxtral-mini-latest", "en", "", std::nullopt)).error(),
            "Audio file is empty");
}

TEST_F(MistralClient, ThreeRefusalsEndWithTheLastError) {
  // Three attempts are made in all, and even a 401 is retried. The bodies differ so that the final
  // error shows which reply it came from.
  server->on("POST", kTranscriptions,
             {StandInReply::text("a", 401), StandInReply::text("b", 401),
              StandInReply::text("bad key", 401)});
  // Three attempts have two gaps between them: 2 s, then 4 s.
  const auto text =
      run_with_waits(transcribe("voxtral-mini-latest", "en", "", std::nullopt), {2s, 4s});
  EXPECT_EQ(
      text.error(),
      "所有重试都失败了。最后的错误: API request failed with status 401 Unauthorized: bad key");
  EXPECT_TRUE(logged("🔄 重试第 2 次..."));
}

TEST_F(MistralClient, A503IsFollowedByTheLongWait) {
  server->on("POST", kTranscriptions,
             {StandInReply::text("busy", 503), StandInReply::json(R"({"text":"ok"})")});
  // A 503 waits 10 s where other failures wait 2 s before the first retry. The second reply
  // succeeds, so there is just one wait.
  const auto text =
      run_with_waits(transcribe("voxtral-mini-latest", "en", "", std::nullopt), {10s});
  EXPECT_EQ(text.value(), "ok");
  EXPECT_TRUE(logged("🔄 [MISTRAL API] 重试 #1 - 目标URL: " + server->base_url() + kTranscriptions));
}

// A reply whose body breaks off after its headers is retried: an error reply by its status, its
// body unread, a success as an unreadable reply.
TEST_F(MistralClient, RepliesThatBreakOffAreRetriedByTheirStatus) {
  // The waits tell the two cases apart: the broken 503 keeps the long waits of its status, while
  // the broken success gets the ordinary ones.
  const struct {
    StandInReply reply;
    std::vector<std::chrono::milliseconds> waits;
    std::string last_error_start;
    std::string log_line_start;
  } cases[] = {
      {StandInReply::broken_off("busy", 2, 503),
       {10s, 20s},
       "API request failed with status 503 Service Unavailable: Failed to read error response body",
       "❌ [MISTRAL API] 错误响应体: Failed to read error response body"},
      {StandInReply::broken_off(R"({"text":"cut"})", 4),
       {2s, 4s},
       "Failed to read response: transfer failed (",
       "❌ 读取响应失败: transfer failed ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_error_start);
    // One reply for each of the three attempts.
    server->on("POST", kTranscriptions, {c.reply, c.reply, c.reply});
    const auto text =
        run_with_waits(transcribe("voxtral-mini-latest", "en", "", std::nullopt), c.waits);
    ASSERT_FALSE(text);
    // Only the start is compared, because the transport's own description may follow it.
    EXPECT_TRUE(text.error().starts_with("所有重试都失败了。最后的错误: " + c.last_error_start))
        << text.error();
    const auto lines = api_log();
    EXPECT_TRUE(std::ranges::any_of(
        lines, [&](const std::string& line) { return line.starts_with(c.log_line_start); }));
  }
}

TEST_F(MistralClient, TheChatModelSendsTheAudioInsideAChatRequest) {
  server->on("POST", "/v1/chat/completions",
             StandInReply::json(R"({"choices":[{"message":{"content":"  Guten Tag.\n"}}]})"));
  const auto text = run(transcribe("voxtral-small-latest", "de", "gRPC", std::nullopt));
  // Unlike the transcription endpoint's text, the chat answer is trimmed.
  EXPECT_EQ(text.value(), "Guten Tag.");

  const auto sent = server->requests().at(0);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kMistralKey);
  const std::string data_url = "data:audio/wav;base64," + base64_encode(audio);
  // The doubled backslashes stand for the JSON escapes in the raw body, not for real line breaks.
  // The code "de" is spelled out as German for the model.
  const std::string instruction =
      "Please transcribe this audio accurately with proper punctuation. Transcribe in German."
      "\\n\\nPay attention to these technical terms: gRPC";
  // The body is compared as text, so the order of the keys and the lack of spaces count too. With
  // no temperature given, 0.1 is sent.
  EXPECT_EQ(sent.body,
            R"({"model":"voxtral-small-latest","messages":[{"role":"user","content":[{"type":)"
            R"("input_audio","input_audio":")" +
                data_url + R"("},{"type":"text","text":")" + instruction +
                R"("}]}],"temperature":0.1,"max_tokens":4096,"stream":false})");
  // The logged request carries 43 characters of the payload: 20, "..." and 20.
  const std::string payload = base64_encode(audio);
  // Without this flag the test would pass if no request line were logged at all.
  bool found = false;
  for (const auto& line : api_log()) {
    if (!line.starts_with("📤 [MISTRAL CHAT] Request JSON:\n")) continue;
    found = true;
    const std::string shown = payload.substr(0, 20) + "..." + payload.substr(payload.size() - 20);
    // The logged copy is laid out with a space after the colon, while the body sent is compact, so
    // the two are formatted separately.
    EXPECT_NE(line.find("\"input_audio\": \"data:audio/wav;base64," + shown + "\""),
              std::string::npos);
    // The 40 characters after the visible head must be absent, which shows that the audio is
    // shortened and not merely marked.
    EXPECT_EQ(line.find(payload.substr(20, 40)), std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST_F(MistralClient, ChatRefusalsNameTheStatusAndBody) {
  // The chat path returns the first refusal directly, without the retry prefix that transcription
  // errors carry.
  server->on("POST", "/v1/chat/completions", StandInReply::text("denied", 401));
  EXPECT_EQ(run(transcribe("voxtral-small-latest", "auto", "", 0.0F)).error(),
            "聊天补全失败: 401 Unauthorized - denied");
  const auto body = nlohmann::json::parse(server->requests().at(0).body);
  // A temperature of zero is kept and not replaced by the default of 0.1.
  EXPECT_EQ(body["temperature"], 0.0);
}

// A chat reply whose body breaks off after its headers: an error is named by its status, a
// success by the body it could not read.
TEST_F(MistralClient, ChatRepliesThatBreakOffAreNamedByTheirStatus) {
  // The status is known before the body is read. A broken 401 therefore still names its status,
  // with a placeholder for the body, while a broken success becomes a parsing error.
  const struct {
    StandInReply reply;
    std::string error_start;
  } cases[] = {
      {StandInReply::broken_off("denied", 2, 401), "聊天补全失败: 401 Unauthorized - 未知错误"},
      {StandInReply::broken_off(R"({"choices":[]})", 4), "解析响应失败: transfer failed ("},
  };
  for (const auto& c : cases) {
    server->on("POST", "/v1/chat/completions", c.reply);
    const auto text = run(transcribe("voxtral-small-latest", "auto", "", std::nullopt));
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().starts_with(c.error_start)) << text.error();
  }
}

class MistralService : public testing::ServiceTest {
 protected:
  const TranscriptionService& service = transcription_service(core::ApiProvider::Mistral);
};

TEST_F(MistralService, KeysShorterThan11BytesAreSkippedUntilTheKeyFile) {
  // The length is taken after trimming: these 12 bytes hold a key of 10, one too few.
  state.mistral_api_key->set(" 0123456789 ");
  ScopedEnv short_env("MISTRAL_KEY", "0123456789");
  EXPECT_EQ(run(service.get_api_key(state)).error(),
            "Unable to get Mistral API key: Mistral API key file does not exist. Please configure "
            "Mistral API key in settings");
  // The key file is the last source, so a short key there is an error about its format, where a
  // short slot or environment key is just skipped.
  murmurpad::testing::write_file(home.data_dir() / "mistral_api_key.txt", " 0123456789 \n");
  EXPECT_EQ(run(service.get_api_key(state)).error(),
            "Unable to get Mistral API key: Mistral API key format is invalid. Please configure "
            "Mistral API key in settings");
  // Eleven bytes are enough, and a key from the file is returned trimmed.
  murmurpad::testing::write_file(home.data_dir() / "mistral_api_key.txt", " 01234567890 \n");
  EXPECT_EQ(*api_key_of(run(service.get_api_key(state)).value()), "01234567890");
  // The environment ranks above the file. Its key is trimmed only for the length check and
  // returned as held, leading space included. The two guards on this variable end in reverse order
  // of creation.
  ScopedEnv env("MISTRAL_KEY", " 01234567890x");
  EXPECT_EQ(*api_key_of(run(service.get_api_key(state)).value()), " 01234567890x");
  // The state slot ranks above both the environment and the file.
  state.mistral_api_key->set(kMistralKey);
  EXPECT_EQ(*api_key_of(run(service.get_api_key(state)).value()), kMistralKey);
}

TEST_F(MistralService, AssemblyAiKeysFollowTheSameRule) {
  ScopedEnv env("ASSEMBLYAI_KEY", "assembly-key-1");
  EXPECT_EQ(resolve_provider_api_key(state, core::ApiProvider::AssemblyAI).value(),
            "assembly-key-1");
  // The local provider needs no key, so it gets an empty one as a success, not an error.
  EXPECT_EQ(resolve_provider_api_key(state, core::ApiProvider::Local).value(), "");
}

TEST_F(MistralService, KeyTestAnswersByTheModelListStatus) {
  // The replies are used in order, one for each key test below.
  server->on("GET", "/v1/models", {StandInReply::json("{}"), StandInReply::text("x", 401)});
  EXPECT_EQ(run(service.test_connection(ApiKeyCredentials{kMistralKey})).value(),
            "Mistral API credentials are valid");
  EXPECT_EQ(run(service.test_connection(ApiKeyCredentials{kMistralKey})).error(),
            "Invalid Mistral API credentials (Status: 401 Unauthorized)");
  EXPECT_EQ(run(service.transcribe(audio_path, AppIdAndTokenCredentials{"a", "t"}, {})).error(),
            "Invalid credentials type for Mistral");
}

class MistralServiceOverTls : public testing::TlsServiceTest {};

TEST_F(MistralServiceOverTls, TranscribesThroughTheService) {
  server->on("POST", kTranscriptions, StandInReply::json(R"({"text":"hola"})"));
  const auto& service = transcription_service(core::ApiProvider::Mistral);
  const TranscriptionOptions options("voxtral-mini-latest", "es", "", 0.5F, true);
  EXPECT_EQ(run(service.transcribe(audio_path, ApiKeyCredentials{kMistralKey}, options)).value(),
            "hola");
  // Part 2 follows the file and the model. With an empty vocabulary no timestamp_granularities
  // comes in between, so the temperature is found here.
  EXPECT_EQ(server->requests().at(0).parts.at(2).content, "0.5");
}

}  // namespace
}  // namespace murmurpad::providers
