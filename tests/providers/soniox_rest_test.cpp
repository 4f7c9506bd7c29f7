// Soniox's REST transcription and key test against a stand-in of its API, on a fake clock.
#include <gtest/gtest.h>

#include "providers/soniox_client.hpp"
#include "providers/soniox_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

constexpr const char* kSonioxRestKey = "soniox-key-5a4b3c2d1e0f";

// Adds the Soniox address and key to the shared fixture. The base constructor has created the
// server by the time soniox_url is initialized, so its base URL can be read there.
class SonioxRest : public testing::ServiceTest {
 protected:
  SonioxRest() : soniox_url("MURMURPAD_SONIOX_BASE_URL", server->base_url()) {}

  // Replaces the base check, so it has to call it first. The base looks for the keys it knows and
  // those in secrets; the loop adds a piece of the Soniox key, which is in neither.
  void TearDown() override {
    ServiceTest::TearDown();
    for (const auto& record : capture.records()) {
      ASSERT_EQ(record.message.find("5a4b3c2d"), std::string::npos) << record.message;
    }
  }

  // Scripts the four steps of a job: upload, create, poll and transcript. The polls take the
  // statuses in turn and the last one repeats, so a single "processing" describes a job that never
  // ends. A later call replaces the replies of an earlier one.
  void script_job(std::vector<StandInReply> statuses, std::string transcript) {
    server->on("POST", "/v1/files", StandInReply::json(R"({"id":"file-1"})"));
    server->on("POST", "/v1/transcriptions", StandInReply::json(R"({"id":"job-1"})"));
    server->on("GET", "/v1/transcriptions/job-1", std::move(statuses));
    server->on("GET", "/v1/transcriptions/job-1/transcript", StandInReply::json(std::move(transcript)));
  }

  // Finds the first request to the path, so after several jobs it shows the body of the earliest.
  // The marker for no match keeps a request that was not made apart from one with an empty body.
  std::string body_of(std::string_view path) const {
    for (const auto& request : server->requests()) {
      if (request.path == path) return request.body;
    }
    return "<none>";
  }

  ScopedEnv soniox_url;
  const TranscriptionService& service = transcription_service(core::ApiProvider::Soniox);
  const TimedTranscriptionService& timed = timed_transcription_service(core::ApiProvider::Soniox);
  ProviderCredentials key = ApiKeyCredentials{kSonioxRestKey};
};

constexpr const char* kSpeakers =
    R"({"tokens":[{"text":"Hi","speaker":"1","language":"en"},{"text":" there","speaker":"1","language":"en"},{"text":"Yes","speaker":"2","language":"en"}]})";

TEST_F(SonioxRest, UploadsCreatesPollsEachSecondAndLabelsSpeakers) {
  // Four polls need three waits, because the first poll follows the creation at once. The reply
  // [1] is valid JSON but no object; it counts as a job not yet done, not as a failure.
  script_job({StandInReply::json(R"({"status":"queued"})"),
              StandInReply::json(R"({"status":"processing"})"), StandInReply::json("[1]"),
              StandInReply::json(R"({"status":"completed"})")},
             kSpeakers);
  const auto text = run_with_waits(
      service.transcribe(audio_path, key, TranscriptionOptions("async", " zh-Hans ", "alpha\nbeta")),
      {1s, 1s, 1s});
  ASSERT_TRUE(text) << text.error();
  // Tokens of one speaker are joined as they come, with their own spaces. The language tag appears
  // where the language changes, so the second speaker, also in English, gets none.
  EXPECT_EQ(*text, "Speaker 1:\n[en] Hi there\n\nSpeaker 2:Yes");

  const auto requests = server->requests();
  // One upload, one creation, four polls and one transcript: 1 + 1 + 4 + 1 = 7.
  ASSERT_EQ(requests.size(), 7u);
  const auto& upload = requests[0];
  EXPECT_EQ(upload.header("Authorization"), std::string("Bearer ") + kSonioxRestKey);
  ASSERT_EQ(upload.parts.size(), 1u);
  EXPECT_EQ(upload.parts[0].name, "file");
  EXPECT_EQ(upload.parts[0].file_name, "audio.wav");
  EXPECT_EQ(upload.parts[0].content_type, "audio/wav");
  EXPECT_EQ(upload.parts[0].content, audio);
  // The model name async becomes stt-async-preview, " zh-Hans " is reduced to zh, and the
  // vocabulary travels as the context.
  EXPECT_EQ(body_of("/v1/transcriptions"),
            R"({"context":"alpha\nbeta","file_id":"file-1","language_hints":["zh"],"model":"stt-async-preview"})");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_TRUE(logged("[SONIOX] 使用模型: stt-async-preview"));
}

TEST_F(SonioxRest, TheTimedServiceHintsAnyCodeAndJoinsPlainText) {
  script_job({StandInReply::json(R"({"status":"completed"})")}, kSpeakers);
  const auto text = run(timed.transcribe(audio_path, key, TranscriptionOptions("x", "en-US", " \n ")));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Hi thereYes");
  // Unlike the plain service, this one passes a regional code on, in lower case: en-US becomes
  // en-us, which the hint table at the end of these tests would drop. The blank vocabulary leaves
  // out the context.
  EXPECT_EQ(body_of("/v1/transcriptions"),
            R"({"file_id":"file-1","language_hints":["en-us"],"model":"stt-async-preview"})");
  EXPECT_FALSE(logged("[SONIOX] 使用模型: stt-async-preview"));

  EXPECT_TRUE(run(timed.transcribe(audio_path, key, TranscriptionOptions("Realtime", "en", "")))
                  .error()
                  .starts_with("Realtime Soniox transcription is handled by the realtime"));
  EXPECT_EQ(run(timed.transcribe(audio_path, NoCredentials{}, TranscriptionOptions())).error(),
            "Soniox requires an API key");
  // The four belong to the first call: upload, creation, one poll and transcript. The realtime
  // model and the missing key were refused before anything was sent.
  EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(SonioxRest, TranscriptFallbacks) {
  // The text of the tokens wins. Blank tokens, or ones whose text is no string, give way to the
  // top-level text, and without that the result is empty. A missing token list is an error even
  // when there is a top-level text.
  const std::pair<const char*, Result<std::string>> cases[] = {
      {R"({"tokens":[],"text":"Hello"})", "Hello"},
      {R"({"tokens":[]})", ""},
      {R"({"tokens":[{"text":"  "},{"text":5}],"text":"Top"})", "Top"},
      {R"({"tokens":[{"text":"Hi"},{"text":" there"}]})", "Hi there"},
      {R"({"text":"no tokens"})", fail("Soniox transcript missing tokens")},
  };
  for (const auto& [transcript, expected] : cases) {
    script_job({StandInReply::json(R"({"status":"completed"})")}, transcript);
    EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions("async", "auto", ""))),
              expected)
        << transcript;
  }
  // The language auto and an empty vocabulary leave their fields out of the body altogether,
  // instead of sending them empty.
  EXPECT_EQ(body_of("/v1/transcriptions"), R"({"file_id":"file-1","model":"stt-async-preview"})");
}

TEST_F(SonioxRest, StepFailures) {
  server->on("POST", "/v1/files", StandInReply::text("denied", 401));
  EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions())).error(),
            "Soniox upload error (401 Unauthorized)");
  server->on("POST", "/v1/files", StandInReply::json(R"({"name":"x"})"));
  EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions())).error(),
            "Missing file id in Soniox upload response");
  // Restores good replies for upload and creation, so the failure now comes from the poll. The
  // cases after it change one route at a time and rely on the other replies staying in place.
  script_job({StandInReply::json(R"({"status":"error"})")}, "{}");
  EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions())).error(),
            "Soniox transcription error: Unknown error");
  server->on("GET", "/v1/transcriptions/job-1",
             StandInReply::json(R"({"status":"error","error_message":"bad audio"})"));
  EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions())).error(),
            "Soniox transcription error: bad audio");
  server->on("POST", "/v1/transcriptions", StandInReply::text("oops", 500));
  EXPECT_EQ(run(service.transcribe(audio_path, key, TranscriptionOptions())).error(),
            "Soniox transcription create error (500 Internal Server Error)");
  EXPECT_EQ(run(service.transcribe(audio_path, ApiKeyWithBaseUrlCredentials{"k", "u"},
                                   TranscriptionOptions()))
                .error(),
            "Invalid credentials type for Soniox");
}

TEST_F(SonioxRest, AJobThatNeverEndsStopsAfterItsLastPoll) {
  script_job({StandInReply::json(R"({"status":"processing"})")}, "{}");
  // At one poll a second, 1800 polls let a job run for about half an hour.
  EXPECT_EQ(SonioxRestStyle().max_polls, 1800);
  SonioxRestStyle style;
  style.max_polls = 4;
  // Four polls have three waits between them and none after the last; a fourth wait would leave
  // the task asleep and the test hanging on its outcome.
  const auto text = run_with_waits(
      soniox_async_transcribe(kSonioxRestKey, audio_path, TranscriptionOptions(), clock, style),
      {1s, 1s, 1s});
  EXPECT_EQ(text.error(), "Soniox transcription timed out after 4 polls");
  // Upload, creation and four polls. The transcript is not asked for, since the job never
  // completed.
  EXPECT_EQ(server->requests().size(), 2u + 4u);
}

TEST_F(SonioxRest, KeyTestFailsOnlyForARefusedKeyOrNoAnswer) {
  // The three replies are used up in order, one for each call below, so moving a call changes
  // which status it meets. A 401 is told as a bad key, a 503 as a check that could not be made.
  server->on("GET", "/v1/files",
             {StandInReply::json("{}"), StandInReply::text("no", 401), StandInReply::text("down", 503)});
  EXPECT_EQ(run(service.test_connection(key)), Result<std::string>("Soniox API credentials are valid"));
  EXPECT_EQ(run(service.test_connection(key)).error(), "Invalid Soniox API credentials");
  EXPECT_EQ(run(timed.check_credentials(key)).error(),
            "Could not verify Soniox API credentials (503 Service Unavailable)");
  EXPECT_EQ(server->requests().at(0).target, "/v1/files?limit=1");
  EXPECT_EQ(run(timed.check_credentials(NoCredentials{})).error(), "Soniox requires an API key");
}

TEST(SonioxLanguageHint, Table) {
  // Separator and case matter for the regional Chinese codes: zh_CN and zh-TW give zh, while zh-CN
  // and zh_tw give no hint. The old code iw for Hebrew becomes he. Tidying the input before the
  // lookup would change these results.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},   {"   ", std::nullopt},     {"AUTO", std::nullopt}, {"EN", "en"},
      {" zh-Hans ", "zh"},  {"iw", "he"},              {"zh_CN", "zh"},        {"zh-TW", "zh"},
      {"zh-CN", std::nullopt}, {"zh_tw", std::nullopt}, {"en-US", std::nullopt}, {"xx", std::nullopt},
  };
  for (const auto& [language, hint] : cases) {
    EXPECT_EQ(normalize_soniox_language_hint(language), hint) << language;
  }
}

}  // namespace
}  // namespace murmurpad::providers
