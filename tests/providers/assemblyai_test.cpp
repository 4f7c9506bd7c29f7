// AssemblyAI's batch client, service and timed service against a TLS stand-in of its API.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "providers/assemblyai_client.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

constexpr const char* kAssemblyAiKey = "aai-test-key-0123456789";
constexpr const char* kUploadUrl = "https://cdn.example/upload/abc";

// Extra is spliced in before the closing brace, so it must bring its own leading comma. With
// R"(,"text":"ok")" and "completed" the result is {"id":"job-1","status":"completed","text":"ok"}.
std::string job(std::string_view status, std::string_view extra = "") {
  return fmt::format(R"({{"id":"job-1","status":"{}"{}}})", status, extra);
}

class AssemblyAI : public testing::TlsServiceTest {
 protected:
  // The upload is answered from the start, so a test only has to register the later steps.
  // Registering the same method and path again replaces the answer.
  AssemblyAI() : url_("MURMURPAD_ASSEMBLYAI_BASE_URL", server->base_url()) {
    secrets.push_back(kAssemblyAiKey);
    server->on("POST", "/v2/upload",
               StandInReply::json(fmt::format(R"({{"upload_url":"{}"}})", kUploadUrl)));
  }

  // Waits lists the pauses the client is expected to make on the test clock. The batch client
  // pauses three seconds before each poll, the first included, so one entry is needed per poll.
  Result<std::string> upload_and_poll(std::vector<std::chrono::milliseconds> waits = {},
                                      std::string key = kAssemblyAiKey) {
    return run_with_waits(assemblyai_upload_and_poll(audio_path, std::move(key), "best", clock),
                          waits);
  }

  const TranscriptionService& service = transcription_service(core::ApiProvider::AssemblyAI);
  const TimedTranscriptionService& timed =
      timed_transcription_service(core::ApiProvider::AssemblyAI);

 private:
  ScopedEnv url_;
};

TEST_F(AssemblyAI, UploadsTheBytesCreatesTheJobAndPollsUntilCompleted) {
  server->on("POST", "/v2/transcript", StandInReply::json(job("queued")));
  // The two replies are handed out in turn, one per poll.
  server->on("GET", "/v2/transcript/job-1",
             std::vector<StandInReply>{StandInReply::json(job("processing")),
                                       StandInReply::json(job("completed", R"(,"text":" Hi. ")"))});
  const auto text = upload_and_poll({3s, 3s});
  // The text comes back with its outer spaces: the batch client does not trim it.
  EXPECT_EQ(text.value(), " Hi. ");

  const auto requests = server->requests();
  // One upload, one job creation and two polls, in this order. The indexes below rely on it.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body, audio);
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), kAssemblyAiKey);
  EXPECT_EQ(requests[1].body,
            fmt::format(R"({{"audio_url":"{}","speech_model":"best"}})", kUploadUrl));
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
  EXPECT_EQ(requests[2].method, "GET");
  // Only the first poll answers "processing", so the line for attempt 2 shows the state known
  // before the second poll's answer.
  EXPECT_TRUE(logged("🔄 [ASSEMBLYAI] Polling attempt 2/100, status: processing"));
  // Five bytes are the length of " Hi. " with both spaces.
  EXPECT_TRUE(logged("✅ [ASSEMBLYAI] Transcription completed: 5 bytes"));
  // The log may give the size of a transcript but not its words.
  for (const auto& line : api_log()) EXPECT_EQ(line.find("Hi."), std::string::npos) << line;
}

TEST_F(AssemblyAI, JobStatesEndTheWorkflowAsTheyShould) {
  struct Case {
    std::string created;
    std::string outcome;  // text, or "!" + error
  };
  // Each of these creation replies ends the workflow without a poll. An empty text is a valid
  // result, while a null text is an error. The status is compared with its exact case, so
  // "Completed" is unexpected.
  const Case cases[] = {
      {job("completed", R"(,"text":"done")"), "done"},
      {job("completed", R"(,"text":"")"), ""},
      {job("completed", R"(,"text":null)"),
       "!AssemblyAI transcription completed but no text found"},
      {job("error", R"(,"error":null)"), "!AssemblyAI transcription error: Unknown error"},
      {job("error", R"(,"error":"bad audio")"), "!AssemblyAI transcription error: bad audio"},
      {job("Completed", R"(,"text":"x")"), "!Unexpected AssemblyAI status: Completed"},
      {R"({"status":"queued"})", "!Failed to parse transcript response: missing field `id`"},
  };
  for (const Case& c : cases) {
    server->on("POST", "/v2/transcript", StandInReply::json(c.created));
    const auto result = upload_and_poll();
    if (c.outcome.starts_with("!")) {
      ASSERT_FALSE(result) << c.created;
      // Only the beginning is compared, because the message for the missing id may go on with the
      // parser's own details.
      EXPECT_TRUE(result.error().starts_with(c.outcome.substr(1))) << result.error();
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.outcome);
    }
  }
  // The server has collected the requests of the whole table, so one look at the end covers each
  // case.
  for (const auto& request : server->requests()) EXPECT_NE(request.method, "GET");
}

TEST_F(AssemblyAI, AJobThatStaysProcessingIsPolledAHundredTimes) {
  server->on("POST", "/v2/transcript", StandInReply::json(job("processing")));
  server->on("GET", "/v2/transcript/job-1", StandInReply::json(job("processing")));
  // A hundred polls need a hundred pauses here, since the batch client also waits before the
  // first. The timed service further down needs only 99.
  const auto result = upload_and_poll(std::vector<std::chrono::milliseconds>(100, 3s));
  EXPECT_EQ(result.error(), "AssemblyAI transcription timeout");
  // The two extra requests are the upload and the job creation.
  EXPECT_EQ(server->requests().size(), 2u + 100u);
  EXPECT_TRUE(logged("🔄 [ASSEMBLYAI] Polling attempt 100/100, status: processing"));
}

TEST_F(AssemblyAI, RefusalsCarryTheStatusAndBody) {
  server->on("POST", "/v2/upload", StandInReply::text("bad key", 401));
  EXPECT_EQ(upload_and_poll().error(), "AssemblyAI upload failed (401 Unauthorized): bad key");

  // Repairs the upload so that the workflow gets as far as the next step. The parts of this test
  // build on one another and depend on their order.
  server->on("POST", "/v2/upload", StandInReply::json(R"({"upload_url":"u"})"));
  server->on("POST", "/v2/transcript", StandInReply::text("quota", 429));
  EXPECT_EQ(upload_and_poll().error(),
            "AssemblyAI transcript request failed (429 Too Many Requests): quota");

  server->on("POST", "/v2/transcript", StandInReply::json(job("queued")));
  server->on("GET", "/v2/transcript/job-1", StandInReply::text("gone", 500));
  // A refused poll is reported with its body alone, unlike the upload and the job creation, whose
  // messages also name the status.
  EXPECT_EQ(upload_and_poll({3s}).error(), "AssemblyAI poll failed: gone");
}

TEST_F(AssemblyAI, AKeyThatCannotBeAHeaderIsNeverSent) {
  // A line feed inside a header value would end the header and turn the rest of the key into a
  // header of its own.
  const std::string key = std::string(kAssemblyAiKey) + "\nX-Injected: 1";
  const auto result = upload_and_poll({}, key);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to upload to AssemblyAI: ")) << result.error();
  // The message must not repeat the key, because error texts can end up in logs or on screen.
  EXPECT_EQ(result.error().find(kAssemblyAiKey), std::string::npos);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(AssemblyAI, ServiceMapsTheUniversalModelAndRefusesOtherCredentials) {
  server->on("POST", "/v2/transcript", StandInReply::json(job("completed", R"(,"text":"ok")")));
  // "universal" is sent as "best", while "nano" goes out unchanged.
  for (const char* model : {"universal", "nano"}) {
    TranscriptionOptions options(model, "de", "term");
    EXPECT_EQ(
        run(service.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey}, options)).value(),
        "ok");
  }
  // Each call sends an upload and then a job, so the two job bodies are at indexes 1 and 3.
  const auto requests = server->requests();
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["speech_model"], "best");
  EXPECT_EQ(nlohmann::json::parse(requests[3].body)["speech_model"], "nano");

  const auto refused = run(service.transcribe(audio_path, AppIdAndTokenCredentials{"a", "b"},
                                              TranscriptionOptions("universal", "en", "")));
  EXPECT_EQ(refused.error(), "Invalid credentials type for AssemblyAI");
  // Still four requests: the wrong kind of credentials is refused before anything is sent.
  EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(AssemblyAI, KeyTestsJudgeTheUploadStatus) {
  struct Case {
    int status;
    std::string batch;  // "" = valid
    std::string timed;
  };
  // The two checks judge the same status differently. The batch service counts 400 and 422 as a
  // valid key, while the timed service refuses them. The batch service has a text of its own for
  // 401 and names the status for 403.
  const Case cases[] = {
      {200, "", ""},
      {400, "", "AssemblyAI credential check failed (status 400 Bad Request)"},
      {422, "", "AssemblyAI credential check failed (status 422 Unprocessable Entity)"},
      {401, "Invalid AssemblyAI API credentials - authentication failed",
       "AssemblyAI credential check failed (status 401 Unauthorized)"},
      {403, "AssemblyAI API test failed (Status: 403 Forbidden)",
       "AssemblyAI credential check failed (status 403 Forbidden)"},
  };
  for (const Case& c : cases) {
    server->on("POST", "/v2/upload", StandInReply::text("{}", c.status));
    const auto batch = run(service.test_connection(ApiKeyCredentials{kAssemblyAiKey}));
    const auto checked = run(timed.check_credentials(ApiKeyCredentials{kAssemblyAiKey}));
    if (c.batch.empty()) {
      EXPECT_EQ(batch.value(), "AssemblyAI API credentials are valid");
    } else {
      EXPECT_EQ(batch.error(), c.batch);
    }
    if (c.timed.empty()) {
      EXPECT_EQ(checked.value(), "AssemblyAI API credentials are valid");
    } else {
      EXPECT_EQ(checked.error(), c.timed);
    }
  }
  // Batch and timed checks alternate, so index 0 is a batch request, which uploads a body, and
  // index 1 a timed one, which uploads nothing.
  const auto requests = server->requests();
  EXPECT_EQ(requests[0].body.size(), 3244u);
  EXPECT_TRUE(requests[1].body.empty());
  EXPECT_EQ(run(timed.check_credentials(NoCredentials{})).error(),
            "AssemblyAI requires an API key");
}

TEST_F(AssemblyAI, KeyLookupNeedsMoreThanTenBytes) {
  // Removes a key that the environment of the test run may hold, which could otherwise be found in
  // place of the ones set here.
  ScopedEnv env("ASSEMBLYAI_KEY", std::nullopt);
  // The value has 11 bytes with its spaces and 9 without. It is refused, so the length is measured
  // after trimming.
  core::set_provider_api_key_in_state(state, "assemblyai", " 123456789 ");
  const auto missing = run(service.get_api_key(state));
  EXPECT_EQ(missing.error(),
            "Unable to get AssemblyAI API key: assemblyai API key file does not exist. Please "
            "configure AssemblyAI API key in settings");
  ASSERT_TRUE(
      core::save_provider_api_key_file("assemblyai", " " + std::string(kAssemblyAiKey) + "\n"));
  // The short key is still in the state, yet the lookup succeeds: it passes over the unusable
  // entry and goes on to the key file, whose outer whitespace is trimmed.
  const auto found = run(service.get_api_key(state));
  EXPECT_EQ(*api_key_of(found.value()), kAssemblyAiKey);
}

TEST_F(AssemblyAI, TimedServiceSendsTheLanguageAndIgnoresPollStatuses) {
  // The created job already says "error", but the timed service goes on to poll it and only then
  // decides.
  server->on("POST", "/v2/transcript", StandInReply::json(job("error")));
  // The first poll has status 500 and an unknown state. Neither ends the workflow: the body is
  // read whatever the status, and the service polls again.
  server->on("GET", "/v2/transcript/job-1",
             std::vector<StandInReply>{StandInReply::json(job("weird"), 500),
                                       StandInReply::json(job("completed", R"(,"text":"t")"))});
  for (const char* language : {"auto", "fr", ""}) {
    const auto text = run_with_waits(timed.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey},
                                                      TranscriptionOptions("m", language, "v")),
                                     {3s});
    EXPECT_EQ(text.value(), "t");
    // The round has used up the two replies, so the pair is registered anew for the next language.
    server->on("GET", "/v2/transcript/job-1",
               std::vector<StandInReply>{StandInReply::json(job("weird"), 500),
                                         StandInReply::json(job("completed", R"(,"text":"t")"))});
  }
  std::vector<std::string> bodies;
  for (const auto& request : server->requests()) {
    if (request.path == "/v2/transcript") bodies.push_back(request.body);
  }
  ASSERT_EQ(bodies.size(), 3u);
  // "auto" leaves the field out, whereas an empty language is sent as it is. The exact comparison
  // also shows that neither the model "m" nor the vocabulary "v" reaches the request.
  EXPECT_EQ(bodies[0], fmt::format(R"({{"audio_url":"{}"}})", kUploadUrl));
  EXPECT_EQ(bodies[1], fmt::format(R"({{"audio_url":"{}","language_code":"fr"}})", kUploadUrl));
  EXPECT_EQ(bodies[2], fmt::format(R"({{"audio_url":"{}","language_code":""}})", kUploadUrl));
}

// An error reply whose body breaks off after its headers is named by its status.
TEST_F(AssemblyAI, AnErrorReplyThatBreaksOffIsNamedByItsStatus) {
  server->on("POST", "/v2/upload", StandInReply::broken_off("too big", 3, 413));
  // The status arrived with the headers and is kept. A fixed text takes the place of the body that
  // could not be read.
  EXPECT_EQ(upload_and_poll().error(),
            "AssemblyAI upload failed (413 Payload Too Large): Unknown upload error");
  // The upload has to work again before the job creation can be reached.
  server->on("POST", "/v2/upload",
             StandInReply::json(fmt::format(R"({{"upload_url":"{}"}})", kUploadUrl)));
  server->on("POST", "/v2/transcript", StandInReply::broken_off("bad model", 3, 400));
  EXPECT_EQ(upload_and_poll().error(),
            "AssemblyAI transcript request failed (400 Bad Request): Unknown transcript error");
}

// A reply whose body breaks off after its headers is named as an unreadable reply of its step.
TEST_F(AssemblyAI, TimedServiceNamesTheStepWhoseReplyBrokeOff) {
  const StandInReply cut = StandInReply::broken_off(job("completed", R"(,"text":"t")"), 6);
  // The expected texts stop after the opening bracket, because what follows is the HTTP client's
  // own wording.
  const struct {
    const char* method;
    const char* path;
    const char* error;
  } steps[] = {
      {"POST", "/v2/upload", "Failed to read AssemblyAI upload response: transfer failed ("},
      {"POST", "/v2/transcript",
       "Failed to read AssemblyAI transcript response: transfer failed ("},
      {"GET", "/v2/transcript/job-1", "Failed to read AssemblyAI poll response: transfer failed ("},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.path);
    // Each round first restores the three good replies and then breaks one. Without this the reply
    // broken in the round before would stop the workflow too early, and line order matters: the
    // cut reply must be registered last.
    server->on("POST", "/v2/upload",
               StandInReply::json(fmt::format(R"({{"upload_url":"{}"}})", kUploadUrl)));
    server->on("POST", "/v2/transcript", StandInReply::json(job("queued")));
    server->on("GET", "/v2/transcript/job-1",
               StandInReply::json(job("completed", R"(,"text":"t")")));
    server->on(step.method, step.path, cut);
    const auto result = run(timed.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey},
                                             TranscriptionOptions("m", "en", "")));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(step.error)) << result.error();
  }
}

TEST_F(AssemblyAI, TimedServiceGivesUpAfterAHundredPolls) {
  server->on("POST", "/v2/transcript", StandInReply::json(job("queued")));
  server->on("GET", "/v2/transcript/job-1", StandInReply::json(job("processing")));
  const auto result = run_with_waits(timed.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey},
                                                      TranscriptionOptions("m", "en", "")),
                                     std::vector<std::chrono::milliseconds>(99, 3s));
  EXPECT_EQ(result.error(), "AssemblyAI transcription timed out");
  EXPECT_EQ(server->requests().size(), 2u + 100u);

  // A failed job is reported with the service's own words alone, without the prefix the batch
  // client adds.
  server->on("GET", "/v2/transcript/job-1", StandInReply::json(job("error", R"(,"error":"E")")));
  EXPECT_EQ(run(timed.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey},
                                 TranscriptionOptions("m", "en", "")))
                .error(),
            "E");
  server->on("GET", "/v2/transcript/job-1", StandInReply::text("<html>", 500));
  const auto broken = run(timed.transcribe(audio_path, ApiKeyCredentials{kAssemblyAiKey},
                                           TranscriptionOptions("m", "en", "")));
  // The status 500 is not mentioned: the poll fails because its body is not JSON, and the body is
  // appended to the parser's message.
  EXPECT_TRUE(broken.error().starts_with("Failed to parse AssemblyAI poll response: "));
  EXPECT_TRUE(broken.error().ends_with("; body=<html>"));
}

}  // namespace
}  // namespace murmurpad::providers
