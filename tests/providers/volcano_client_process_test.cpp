// The Volcano Engine batch client and service against an HTTPS stand-in of the speech host, on
// a fake clock: what a submit and its queries carry, how replies steer the attempt, and when an
// attempt is made again.
#include "providers/volcano_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "core/provider_files.hpp"
#include "core/ui_language.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "providers/audio_file.hpp"
#include "providers/volcano_host_check.hpp"
#include "providers/volcano_service.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::RecordedRequest;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

// The app id may appear in the log and is also sent as the user's uid, unlike the token, which
// TearDown looks for.
constexpr const char* kAppId = "4021";
// TearDown searches for the eight characters from offset 5, which are "token-9f". A token of
// another shape needs another offset there.
constexpr const char* kToken = "volc-token-9f8e7d6c5b4a";
constexpr const char* kSubmit = "/api/v3/auc/bigmodel/submit";
constexpr const char* kQuery = "/api/v3/auc/bigmodel/query";
// A code of 20000000 in the body's header object is what the client takes as an accepted submit,
// after which it starts to query.
constexpr const char* kAccepted = R"({"header":{"code":20000000,"message":"OK"}})";

// Puts the service's status into a response header, apart from the HTTP status and from any code
// in the body. With the default body "{}" the header is the sole source of a result.
StandInReply volcano_status(std::string code, std::string body = "{}") {
  StandInReply reply = StandInReply::json(std::move(body));
  reply.headers.emplace_back("X-Api-Status-Code", std::move(code));
  return reply;
}

// Swaps the base fixture's server for an HTTPS one and points the client at it through the
// environment. Tests register replies for the submit and query paths, run a transcription on the
// fake clock with the waits they expect, and then read the recorded requests.
class VolcanoClient : public testing::ServiceTest {
 protected:
  // The order matters: the extra CA has to be known and the server running before its base URL can
  // be published. The certificate authority is shared by the whole process, so it is not made anew
  // for each test.
  VolcanoClient() {
    ca_env = std::make_unique<ScopedEnv>("MURMURPAD_EXTRA_CA_FILE", testing::process_test_ca().ca_file().string());
    server = std::make_unique<murmurpad::testing::HttpStandIn>(testing::process_test_ca());
    volcano_url = std::make_unique<ScopedEnv>("MURMURPAD_VOLCANOENGINE_BASE_URL", server->base_url());
  }

  // Checks after each test that no log message holds part of the token.
  void TearDown() override {
    ServiceTest::TearDown();
    const std::string token = kToken;
    for (const auto& record : capture.records()) {
      ASSERT_EQ(record.message.find(token.substr(5, 8)), std::string::npos) << record.message;
    }
  }

  // These values are not all sent as they stand: "zh" goes out as "zh-CN" and the body names
  // "bigmodel", while "volc-model" turns up in the log and the notification text.
  VolcanoTranscribeInput input(std::string vocabulary = "") const {
    return VolcanoTranscribeInput(audio_path, {kAppId, kToken}, "volc-model", "zh", vocabulary,
                                  true);
  }

  // Returns copies in the order the server recorded them. The record covers the whole test, so
  // after several calls the counts add up.
  std::vector<RecordedRequest> to(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : server->requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  // Declared in this class, so it is destroyed before the base fixture's server, and the variable
  // does not outlast the address it names.
  std::unique_ptr<ScopedEnv> volcano_url;
};

// The waits of the client's polling, one before each query: 500 ms for the first 20 and 3000 ms
// from then on. All 40 add up to 10 + 60 = 70 seconds of fake time.
std::vector<std::chrono::milliseconds> polls(int count) {
  std::vector<std::chrono::milliseconds> waits;
  for (int n = 1; n <= count; ++n) waits.push_back(n <= 20 ? 500ms : 3000ms);
  return waits;
}

// Picks out the headers that the client sets for the service, so that those added by the HTTP
// layer, such as Host, do not disturb the comparison.
std::vector<std::string> volcano_headers(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    if (name.starts_with("X-Api-") || name == "Content-Type") names.push_back(name);
  }
  return names;
}

TEST_F(VolcanoClient, SubmitsTheRecordingThenQueriesUnderOneRequestId) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  // The first reply has a sequence number but no text, so polling goes on; the second has the
  // text, which ends it after two waits.
  server->on("POST", kQuery,
             {StandInReply::json(R"({"data":{"sequence":7}})"),
              StandInReply::json(R"({"data":{"result":"你好 世界"}})")});
  const auto text = run_with_waits(volcano_http_transcribe(input("alpha"), clock), polls(2));
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, "你好 世界");

  const auto submit = to(kSubmit).at(0);
  // The stand-in keeps headers by name, not in the order sent.
  EXPECT_EQ(volcano_headers(submit),
            (std::vector<std::string>{"Content-Type", "X-Api-Access-Key", "X-Api-App-Key",
                                      "X-Api-Request-Id", "X-Api-Resource-Id"}));
  EXPECT_EQ(submit.header("Content-Type"), "application/json");
  EXPECT_EQ(submit.header("X-Api-App-Key"), kAppId);
  EXPECT_EQ(submit.header("X-Api-Access-Key"), kToken);
  EXPECT_EQ(submit.header("X-Api-Resource-Id"), "volc.seedasr.auc");
  const std::string id = submit.header("X-Api-Request-Id").value_or("");
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // The keys are in alphabetical order, as the comparison is byte for byte. The context is itself
  // a JSON document stored as a string, hence the escaped quotes around the hot word.
  EXPECT_EQ(submit.body,
            R"({"audio":{"data":")" + base64_encode(audio) +
                R"("},"request":{"corpus":{"context":"{\"hotwords\":[{\"word\":\"alpha\"}]}"},"enable_ddc":true,"language":"zh-CN","model_name":"bigmodel","show_utterances":false},"user":{"uid":"4021"}})");

  const auto queries = to(kQuery);
  ASSERT_EQ(queries.size(), 2u);
  // The five headers of the submit and X-Api-Sequence.
  EXPECT_EQ(volcano_headers(queries[0]).size(), 6u);
  // The first query starts at 0. The reply to it carried sequence 7, so the next query asks with 7
  // + 1 = 8.
  EXPECT_EQ(queries[0].header("X-Api-Sequence"), "0");
  EXPECT_EQ(queries[1].header("X-Api-Sequence"), "8");
  for (const auto& query : queries) {
    EXPECT_EQ(query.body, "{}");
    // The id of the submit ties the queries to their job, so it must not change between them.
    EXPECT_EQ(query.header("X-Api-Request-Id"), id);
  }
  EXPECT_TRUE(logged("🌋 [VOLCANO ENGINE HTTP] Request: model='volc-model' endpoint='" +
                     server->base_url() + kSubmit +
                     "' resource_id='volc.seedasr.auc' app_id='4021' request_id='" + id + "'"));
}

TEST_F(VolcanoClient, FortyPollsWithoutTextEndWithTheLastReply) {
  // One registered reply serves all forty queries. A job that is still running is no error in
  // itself; the attempt ends when the polls are used up.
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  server->on("POST", kQuery, StandInReply::json(R"({"data":{"status":"running"}})"));
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(40));
  ASSERT_FALSE(text);
  // The error keeps the last reply's body, which tells a job that is still running from one that
  // gives no answer.
  EXPECT_EQ(text.error().text,
            R"(Standard query timed out: No text in query response: {"data":{"status":"running"}})");
  EXPECT_EQ(to(kQuery).size(), 40u);
}

TEST_F(VolcanoClient, QueryRepliesThatCarryNoTranscript) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  // A blank body, an empty object, a status of 20000001 and a 502 all lead to another query. In
  // particular, the "busy" of the 502 is not taken for a plain-text transcript.
  server->on("POST", kQuery,
             {StandInReply::text(" \n"), StandInReply::json("{}"), volcano_status("20000001"),
              StandInReply::text("busy", 502),
              StandInReply::json(R"({"data":{"is_end":true,"finished":false}})")});
  // Five waits and not forty: the fifth reply says that the recognition has ended, so there is no
  // point in asking again. One flag is enough, since is_end is true while finished is false.
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(5));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text, "Standard query timed out: Recognition finished without text");
}

// An answer that is not JSON is the transcript as it stands, white space and all; one that only
// looks like JSON goes to the transcript parser.
TEST_F(VolcanoClient, APlainTextAnswerIsTheTranscript) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  // The first reply is valid JSON without a result, so it costs one more poll. The second does not
  // look like JSON and is returned with its leading blank and its newline.
  server->on("POST", kQuery, {StandInReply::text("{}"), StandInReply::text(" hello plain\n")});
  auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(2));
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, " hello plain\n");
  EXPECT_EQ(to(kQuery).size(), 2u);

  // The opening bracket makes this look like JSON, so it is parsed, and the parse error ends the
  // attempt after one query. The message carries the body that could not be read.
  server->on("POST", kQuery, StandInReply::text("[broken"));
  text = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().text.starts_with("解析响应失败: ")) << text.error().text;
  EXPECT_TRUE(text.error().text.ends_with("。响应内容: [broken")) << text.error().text;
}

TEST_F(VolcanoClient, SilenceEndsThePollingAtOnce) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  // A known audio duration together with an empty text means silence, so the first query settles
  // the matter and the remaining polls are saved.
  server->on("POST", kQuery,
             StandInReply::json(R"({"audio_info":{"duration":100},"result":{"text":""}})"));
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  EXPECT_EQ(text.error().text, "Normal silence audio - no valid speech detected");
  EXPECT_TRUE(logged("🔇 [VOLCANO ENGINE] Detected silence (fast-path), stopping polling"));
}

TEST_F(VolcanoClient, ADeniedTwoPointZeroResourceFallsBackOnceToOnePointZero) {
  // The first submit is refused and the second accepted. The client makes the second with the 1.0
  // resource id, without a wait in between: the single expected wait belongs to the query.
  server->on("POST", kSubmit,
             {StandInReply::text("forbidden", 403), StandInReply::json(kAccepted)});
  server->on("POST", kQuery, StandInReply::json(R"({"text":"ok"})"));
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  ASSERT_TRUE(text) << text.error().text;
  const auto submits = to(kSubmit);
  ASSERT_EQ(submits.size(), 2u);
  EXPECT_EQ(submits[1].header("X-Api-Resource-Id"), "volc.bigasr.auc");
  // The change of resource is part of the same attempt, so the request id stays. The query has to
  // name the new resource too, because that is the one the job was accepted under.
  EXPECT_EQ(submits[1].header("X-Api-Request-Id"), submits[0].header("X-Api-Request-Id"));
  EXPECT_EQ(to(kQuery).at(0).header("X-Api-Resource-Id"), "volc.bigasr.auc");
  EXPECT_TRUE(logged("🌋 [VOLCANO ENGINE HTTP] 2.0 resource denied, retrying with 1.0 batch resource"));
  EXPECT_TRUE(logged(
      "[NOTIFICATION] Sending model not activated notification: model=volc-model, version=2.0"));
}

TEST_F(VolcanoClient, AForcedOnePointZeroResourceIsNotSwapped) {
  // The value is matched without regard to case. The client then starts with the 1.0 resource, so
  // there is nothing left to fall back to and the 403 is final after one submit.
  ScopedEnv force("VOLCANO_ENGINE_FORCE_V1_BATCH", "TRUE");
  server->on("POST", kSubmit, StandInReply::text("forbidden", 403));
  const auto text = run(volcano_http_transcribe(input(), clock));
  EXPECT_EQ(text.error().text, "API request failed with status 403 Forbidden: forbidden");
  EXPECT_EQ(to(kSubmit).size(), 1u);
  EXPECT_EQ(to(kSubmit)[0].header("X-Api-Resource-Id"), "volc.bigasr.auc");
}

TEST_F(VolcanoClient, ANotFoundSubmitTriesTheRecognizeEndpointsInOrder) {
  server->on("POST", kSubmit, StandInReply::text("404 page not found", 404));
  server->on("POST", "/api/v3/auc/recognize", StandInReply::text("no", 404));
  // Even a 401 with a code about the key does not stop the search here: the next endpoint is still
  // tried, and the error at the end is that of the last one, "gone".
  server->on("POST", "/api/v3/auc/bigasr/recognize",
             StandInReply::json(R"({"header":{"code":45000010,"message":"bad key"}})", 401));
  server->on("POST", "/api/v3/auc/bigmodel/recognize", StandInReply::text("gone", 404));
  const auto text = run(volcano_http_transcribe(input(), clock));
  EXPECT_EQ(text.error().text, "API request failed with status 404 Not Found: gone");
  std::vector<std::string> paths;
  // All requests are compared, not just the submits, which also shows that no query follows when
  // no endpoint has accepted.
  for (const auto& request : server->requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{kSubmit, "/api/v3/auc/recognize",
                                             "/api/v3/auc/bigasr/recognize",
                                             "/api/v3/auc/bigmodel/recognize"}));
}

TEST_F(VolcanoClient, AnAlternativeEndpointThatAcceptsStartsThePolling) {
  server->on("POST", kSubmit, StandInReply::text("404 page not found", 404));
  // The first alternative accepts, so the later ones are left alone. Polling uses the usual query
  // path, whichever endpoint took the recording.
  server->on("POST", "/api/v3/auc/recognize", StandInReply::json(kAccepted));
  server->on("POST", kQuery, StandInReply::json(R"({"data":{"text":"found"}})"));
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, "found");
  EXPECT_TRUE(to("/api/v3/auc/bigasr/recognize").empty());
}

TEST_F(VolcanoClient, SubmitStatusFromTheBodyBeforeTheHeaders) {
  // Body and header contradict each other: the body's 20000000 wins over the header's 45000010,
  // and polling starts.
  server->on("POST", kSubmit, volcano_status("45000010", kAccepted));
  server->on("POST", kQuery, StandInReply::json(R"({"text":"fine"})"));
  const auto fine = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  ASSERT_TRUE(fine) << fine.error().text;
  EXPECT_EQ(*fine, "fine");

  // This body has no code, so now the header counts, and 45000010 becomes the message about an
  // invalid or expired key. The submit fails, so no waits are expected.
  server->on("POST", kSubmit, volcano_status("45000010", R"({"other":1})"));
  EXPECT_EQ(run(volcano_http_transcribe(input(), clock)).error().text,
            "API密钥无效或已过期，请检查火山引擎凭证配置。");
}

TEST_F(VolcanoClient, AnEmptyRecordingFailsBeforeAnythingIsSent) {
  // The empty file is found before the submit, as the empty list of requests shows.
  murmurpad::testing::write_file(audio_path, "");
  EXPECT_EQ(run(volcano_http_transcribe(input(), clock)).error().text,
            "音频文件为空，请提供有效的音频文件。");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(VolcanoClient, AnEndpointOverrideMustKeepTheKeysOffPlainHttp) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  server->on("POST", "/custom/query", StandInReply::json(R"({"text":"via override"})"));
  // The two overrides are judged separately. The plain http address is dropped with a warning and
  // the submit goes to the default path, while the https one is used for the query.
  ScopedEnv submit("VOLCANO_ENGINE_ENDPOINT_STANDARD", "http://speech.example.com/submit");
  ScopedEnv query("VOLCANO_ENGINE_ENDPOINT_STANDARD_QUERY", server->base_url() + "/custom/query");
  const auto text = run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(*text, "via override");
  EXPECT_EQ(to(kSubmit).size(), 1u);
  EXPECT_TRUE(capture.contains(log::Level::warn, "VOLCANO_ENGINE_ENDPOINT_STANDARD is not an https URL"));
}

// Adds the service on top of the client: its attempts, its credential handling and its key test.
// The client's fixture stays in place, token check included.
class VolcanoService : public VolcanoClient {
 protected:
  const TranscriptionService& service = transcription_service(core::ApiProvider::VolcanoEngine);
  ProviderCredentials credentials = AppIdAndTokenCredentials{kAppId, kToken};

  // Counts just the key test's own files, so that files of other tests in the shared directory do
  // not matter. Without a directory nothing can have been left, which counts as 0.
  std::size_t test_files_left() const {
    std::size_t count = 0;
    const auto dir = os::private_temp_dir(os::kAppIdentifier);
    if (!dir) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
      count += entry.path().filename().string().starts_with("volcanoengine_test") ? 1 : 0;
    }
    return count;
  }
};

TEST_F(VolcanoService, ServerFailuresAreTriedAgainAtOnceUnderNewIds) {
  // The HTTP status is a success; it is the 50000001 in the body that marks a server failure, and
  // that kind is worth another attempt.
  server->on("POST", kSubmit, StandInReply::json(R"({"header":{"code":50000001,"message":"x"}})"));
  const auto text = run(service.transcribe(audio_path, credentials, TranscriptionOptions("m", "en", "")));
  EXPECT_EQ(text.error(), "服务器内部错误，请稍后重试。");
  const auto submits = to(kSubmit);
  ASSERT_EQ(submits.size(), 3u);
  // A new attempt is a new job with a new id, unlike the change to the 1.0 resource, which keeps
  // the id within one attempt.
  EXPECT_NE(submits[0].header("X-Api-Request-Id"), submits[1].header("X-Api-Request-Id"));
  EXPECT_NE(submits[1].header("X-Api-Request-Id"), submits[2].header("X-Api-Request-Id"));
  EXPECT_TRUE(logged("🔄 [VOLCANO ENGINE] Retrying... attempt 3/3"));
  // The delay is 0, so plain run is enough for the three attempts and no waits have to be listed.
  EXPECT_TRUE(logged("⏳ [VOLCANO ENGINE] Attempt 2 failed, retrying in 0.00ns: 服务器内部错误，请稍后重试。"));
}

// Whether a failure is worth another attempt is read from its text, which is in the interface
// language: the Chinese connection failure names the connection, the English one does not.
TEST_F(VolcanoService, ARefusedConnectionIsTriedAgainWhenItsTextSaysSo) {
  // Takes the place of the fixture's address for this test. The test counts on nothing listening
  // on port 9 of the local machine, so that the connection is refused.
  ScopedEnv closed("MURMURPAD_VOLCANOENGINE_BASE_URL", "https://127.0.0.1:9");
  core::set_current_ui_language("en");
  auto text = run(service.transcribe(audio_path, credentials, TranscriptionOptions("m", "en", "")));
  EXPECT_EQ(text.error(), "Cannot connect to server. Please check your network connection.");
  // Has to be checked before the Chinese run: the log is collected over the whole test, and the
  // second run does write this message.
  EXPECT_FALSE(logged("🔄 [VOLCANO ENGINE] Retrying..."));

  core::set_current_ui_language("zh-Hans");
  text = run(service.transcribe(audio_path, credentials, TranscriptionOptions("m", "en", "")));
  // The language is shared state that outlives the test, so it is put back as soon as the call is
  // over.
  core::set_current_ui_language("en");
  EXPECT_EQ(text.error(), "无法连接到服务器，请检查网络连接");
  EXPECT_TRUE(logged("🔄 [VOLCANO ENGINE] Retrying... attempt 3/3"));
}

TEST_F(VolcanoService, TheNameCheckIsForTheSpeechHostAlsoUnderAnEndpointOverride) {
  std::vector<std::string> hosts;
  // The resolver stands in for the real name lookup and notes which hosts it is asked for. An
  // empty result means that the name was found.
  set_volcano_host_resolver([&](const std::string& host) -> Result<> {
    hosts.push_back(host);
    return {};
  });
  server->on("POST", "/custom/submit", StandInReply::json(kAccepted));
  server->on("POST", kQuery, StandInReply::json(R"({"text":"checked"})"));
  const std::string port = server->base_url().substr(server->base_url().rfind(':'));
  ScopedEnv submit("VOLCANO_ENGINE_ENDPOINT_STANDARD",
                   "https://localhost" + port + "/custom/submit");
  (void)run_with_waits(volcano_http_transcribe(input(), clock), polls(1));
  // The submit went to "localhost", yet the one name looked up is the host of the configured base
  // address, and it is looked up once for the whole attempt.
  EXPECT_EQ(hosts, std::vector<std::string>{"127.0.0.1"});
  // The resolver refers to the local list of hosts, so it has to be taken out before the list goes
  // out of scope.
  set_volcano_host_resolver({});
}

TEST_F(VolcanoService, CredentialsThatCannotBeFoundAskForTheAppIdAndToken) {
  // Both variables are cleared, so that values set on the machine running the tests cannot supply
  // the credentials that should be missing.
  ScopedEnv app("VOLCANO_APP_ID", std::nullopt);
  ScopedEnv token("VOLCANO_TOKEN", std::nullopt);
  const std::string hint = ". Please configure VolcanoEngine App ID and Token in settings";
  EXPECT_EQ(run(service.get_api_key(state)).error(),
            "Unable to get VolcanoEngine API key: Volcengine API key file does not exist" + hint);
  // A file that exists but has no token is a different failure from no file at all, and the
  // message says so. Both end with the same hint for the user.
  ASSERT_TRUE(core::save_provider_api_key_file("volcanoengine", R"({"app_id":"a"})"));
  EXPECT_EQ(
      run(service.get_api_key(state)).error(),
      "Unable to get VolcanoEngine API key: Volcengine API credentials format is invalid" + hint);
  ASSERT_TRUE(core::save_provider_api_key_file("volcanoengine", R"({"app_id":"a","token":"t"})"));
  const auto found = run(service.get_api_key(state));
  ASSERT_TRUE(found) << found.error();
  // The credentials are a variant, so the type has to be checked as well: get_if gives null if
  // another kind is held.
  const auto* held = std::get_if<AppIdAndTokenCredentials>(&*found);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->app_id, "a");
  EXPECT_EQ(held->token, "t");
}

TEST_F(VolcanoService, OtherCredentialsAreRefusedWithoutARequest) {
  const auto text = run(service.transcribe(audio_path, ApiKeyCredentials{"k"}, TranscriptionOptions()));
  EXPECT_EQ(text.error(), "Invalid credentials type for VolcanoEngine");
  EXPECT_EQ(run(service.test_connection(ApiKeyCredentials{"k"})).error(),
            "Invalid credentials type for VolcanoEngine");
  // Blanks and tabs count as empty for both fields. The checks come before any request, which the
  // empty record at the end confirms.
  EXPECT_EQ(run(service.test_connection(AppIdAndTokenCredentials{"   ", kToken})).error(),
            "app_id cannot be empty");
  EXPECT_EQ(run(service.test_connection(AppIdAndTokenCredentials{kAppId, "\t"})).error(),
            "token cannot be empty");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(VolcanoService, KeyTestTakesNoSpeechAsValidAndLeavesNoFile) {
  server->on("POST", kSubmit, StandInReply::json(kAccepted));
  // The status 20000003 stands for audio without speech. The key test takes this as proof that the
  // credentials were accepted, but it goes through all forty polls first.
  server->on("POST", kQuery, volcano_status("20000003"));
  EXPECT_EQ(run_with_waits(service.test_connection(credentials), polls(40)),
            Result<std::string>("VolcanoEngine API credentials are valid"));
  const auto submit = to(kSubmit).at(0);
  EXPECT_NE(submit.body.find(R"("language":"zh-CN")"), std::string::npos);
  EXPECT_EQ(test_files_left(), 0u);

  server->on("POST", kSubmit, StandInReply::text("forbidden", 403));
  EXPECT_EQ(run(service.test_connection(credentials)).error(),
            "Invalid VolcanoEngine API credentials: API request failed with status 403 Forbidden: "
            "forbidden");
  // One submit from each of the two calls: a 403 in the key test is reported at once, without the
  // second try under the 1.0 resource.
  EXPECT_EQ(to(kSubmit).size(), 2u);
  EXPECT_EQ(test_files_left(), 0u);
}

TEST_F(VolcanoService, AFailedNameCheckIsRememberedForAMinute) {
  std::atomic<int> lookups = 0;
  // Fails each lookup and counts it, which tells a fresh failure from a remembered one. The count
  // is held by reference, so the resolver is removed at the end of the test.
  set_volcano_host_resolver([&](const std::string& host) -> Result<> {
    ++lookups;
    EXPECT_EQ(host, "127.0.0.1");
    return fail("Name or service not known");
  });
  // The first attempt looks the name up and fails. The second and third find the remembered
  // failure, so the final error has the cached wording and the count stays at 1.
  const auto first = run(service.transcribe(audio_path, credentials, TranscriptionOptions("m", "en", "")));
  EXPECT_EQ(first.error(), "DNS解析失败（缓存）。请检查网络连接。");
  EXPECT_EQ(lookups.load(), 1);
  EXPECT_TRUE(logged("⏳ [VOLCANO ENGINE] Attempt 1 failed, retrying in 0.00ns: "
                     "无法解析服务器地址: Name or service not known。请检查网络连接或DNS设置。"));
  // The retries took no time on the fake clock, so the failure is now 59 seconds old and still
  // answers without a lookup.
  clock.advance(59s);
  EXPECT_EQ(run(volcano_http_transcribe(input(), clock)).error().text,
            "DNS解析失败（缓存）。请检查网络连接。");
  // At exactly 60 seconds the memory has run out: the name is looked up again, which brings back
  // the uncached wording and raises the count to 2.
  clock.advance(1s);
  EXPECT_TRUE(run(volcano_http_transcribe(input(), clock)).error().text.starts_with("无法解析服务器地址"));
  EXPECT_EQ(lookups.load(), 2);
  EXPECT_TRUE(server->requests().empty());
  set_volcano_host_resolver({});
}

}  // namespace
}  // namespace murmurpad::providers
