// Qwen through DashScope: the region candidates and probe, the policy and form upload with its
// retries, the generation request, the service operations and the remembered region, against
// TLS stand-ins of the two regions (127.0.0.1 and localhost) and of the object storage.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "net/http_status.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/dashscope_upload.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/qwen_asr_client.hpp"
#include "providers/qwen_base_url.hpp"
#include "providers/qwen_service.hpp"
#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"
#include "qwen_fixture.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::RecordedRequest;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

TEST_F(Qwen, CandidatesPutThePreferredUrlFirstAndListEachOnce) {
  ScopedEnv mainland("MURMURPAD_QWEN_MAINLAND_BASE_URL", std::nullopt);
  ScopedEnv intl("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", std::nullopt);
  const DashScopeEndpoint china{"https://dashscope.aliyuncs.com", false};
  const DashScopeEndpoint world{"https://dashscope-intl.aliyuncs.com", true};
  struct Case {
    std::optional<std::string> preferred;
    std::vector<DashScopeEndpoint> expected;
  };
  // Surrounding spaces and trailing slashes are trimmed before comparing, so a known address moves
  // to the front instead of appearing twice. An unknown one is added ahead of both. Comparison is
  // case-sensitive: the upper-case host counts as a third address and is not recognised as
  // international.
  const Case cases[] = {
      {std::nullopt, {china, world}},
      {"   ", {china, world}},
      {"  https://dashscope-intl.aliyuncs.com/ ", {world, china}},
      {"https://dashscope.aliyuncs.com///", {china, world}},
      {"https://gw.intl.aliyuncs.com", {{"https://gw.intl.aliyuncs.com", true}, china, world}},
      {"https://DASHSCOPE-INTL.aliyuncs.com",
       {{"https://DASHSCOPE-INTL.aliyuncs.com", false}, china, world}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dashscope_base_url_candidates(c.preferred), c.expected) << c.preferred.value_or("-");
  }
}

TEST_F(Qwen, TheProbeTakesTheFirstRegionThatAcceptsTheKey) {
  server->on("GET", kUploads, StandInReply::text("no", 401));
  // The body is not even JSON, yet the region is accepted: the probe goes by the status alone.
  international.on("GET", kUploads, StandInReply::text("not json"));
  const auto found = run(validate_qwen_api_key(kQwenKey, std::nullopt));
  EXPECT_EQ(found.value(), (DashScopeEndpoint{localhost_url(international), true}));
  const auto probe = server->requests().at(0);
  EXPECT_EQ(probe.target, "/api/v1/uploads?action=getPolicy&model=qwen3-asr-flash");
  EXPECT_EQ(probe.header("Authorization"), std::string("Bearer ") + kQwenKey);
  EXPECT_EQ(probe.header("Accept"), "application/json");

  // A preferred international URL is probed once, first.
  const auto preferred =
      run(validate_qwen_api_key(kQwenKey, " " + localhost_url(international) + "/ "));
  EXPECT_TRUE(preferred);
  // One request comes from each of the two probes so far. The preferred URL equals the built-in
  // candidate once its space and slash are trimmed, so it is not probed a second time, and success
  // there ends the search before mainland is asked.
  EXPECT_EQ(international.requests().size(), 2u);
  EXPECT_EQ(server->requests().size(), 1u);

  // With both regions refusing, the error lists one line per endpoint in the order they were
  // tried.
  international.on("GET", kUploads, StandInReply::text("no", 401));
  EXPECT_EQ(run(validate_qwen_api_key(kQwenKey, std::nullopt)).error(),
            "Failed to validate Qwen API key against available regions:\nEndpoint " +
                server->base_url() + " returned status 401 Unauthorized\nEndpoint " +
                localhost_url(international) + " returned status 401 Unauthorized");

  // A plain-http URL elsewhere never sees the key.
  const auto refused = run(validate_qwen_api_key(kQwenKey, "http://dashscope.example"));
  // The line breaks on both sides matter: the refused address is one entry among others, so the
  // probe goes on to the remaining regions after it.
  EXPECT_TRUE(refused.error().find("\nNetwork error: refusing to send the key over plain HTTP to "
                                   "http://dashscope.example/\n") != std::string::npos)
      << refused.error();
}

TEST_F(Qwen, UploadSendsThePolicyFormThenAsksForTheTranscript) {
  // The space in the name shows the clean-up: "my note.wav" must arrive as "my_note.wav" both in
  // the object key and as the file name of the form part.
  const std::string named = (home.path() / "my note.wav").string();
  murmurpad::testing::write_file(named, audio);
  EXPECT_EQ(upload(named).value(), "你好。");

  const auto policy_request = requests_to(kUploads).at(0);
  EXPECT_EQ(policy_request.target, "/api/v1/uploads?action=getPolicy&model=qwen3-asr-flash");
  EXPECT_EQ(policy_request.header("Authorization"), std::string("Bearer ") + kQwenKey);

  const auto form = requests_to(kStorage).at(0).parts;
  // Eight plain fields and then the file. The order is part of the check, because object storage
  // ignores form fields that come after the file.
  ASSERT_EQ(form.size(), 9u);
  // An empty value marks a field whose content is not compared here. The key holds a random part,
  // so it is matched by pattern further down.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"OSSAccessKeyId", "AK"},
      {"Signature", "SIG"},
      {"policy", "POLICY"},
      {"key", ""},
      {"x-oss-object-acl", "private"},
      {"x-oss-forbid-overwrite", "true"},
      {"success_action_status", "200"},
      {"x-oss-content-type", "audio/wav"}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(form[i].name, fields[i].first);
    EXPECT_TRUE(form[i].file_name.empty()) << form[i].name;
    EXPECT_TRUE(form[i].content_type.empty()) << form[i].name;
    if (!fields[i].second.empty()) {
      EXPECT_EQ(form[i].content, fields[i].second);
    }
  }
  // The middle is a random version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b. It keeps two uploads of the same file name apart.
  const std::regex key_form(
      "dashscope/2026/"
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-my_note\\.wav");
  EXPECT_TRUE(std::regex_match(form[3].content, key_form)) << form[3].content;
  EXPECT_EQ(form[8].name, "file");
  EXPECT_EQ(form[8].file_name, "my_note.wav");
  EXPECT_EQ(form[8].content_type, "audio/wav");
  EXPECT_EQ(form[8].content, audio);

  const auto generation = requests_to(kGeneration).at(0);
  EXPECT_EQ(generation.header("X-DashScope-OssResourceResolve"), "enable");
  EXPECT_EQ(generation.header("Content-Type"), "application/json");
  // The generation request must name the very object that was just uploaded, so the expected
  // address is built from the key found in the form.
  EXPECT_EQ(generation.body,
            qwen_asr_request_body("qwen3-asr-flash", qwen_asr_prompt("Kubernetes\nGraphQL"),
                                  "oss://" + form[3].content, "zh-Hans"));
  EXPECT_TRUE(logged(
      "🉑 [QWEN ASR] Starting transcription with model 'qwen3-asr-flash' (language: zh-Hans)"));
  EXPECT_TRUE(logged("📤 Uploading audio to DashScope (attempt 1)"));
}

TEST_F(Qwen, StorageFailuresAreRetriedWithGrowingSpreadDelays) {
  server->on(
      "POST", kStorage,
      std::vector<StandInReply>{StandInReply::text("busy", 503), StandInReply::text("busy", 503),
                                StandInReply::text("busy", 503), StandInReply::text("")});
  // Started rather than run to its end, because the upload sleeps on the test clock and would
  // never wake unless this test advances it.
  auto handle = start(qwen_upload_and_transcribe(audio_path, kQwenKey, server->base_url(),
                                                 "qwen3-asr-flash", "en", "", clock));
  // The nominal delays double from 500 ms, and each is spread by up to half either way: the first
  // wait lies between 250 and 750 ms.
  for (const auto interval : {500ms, 1000ms, 2000ms}) {
    // Waiting for the sleeper first is essential: time advanced before the upload goes to sleep
    // would not count towards its delay.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(interval / 2 - 1ms);
    ASSERT_EQ(clock.sleepers(), 1u) << "a delay below half of " << interval.count() << " ms";
    // Counted while the upload sleeps: the next attempt may arrive as soon as the clock moves.
    const std::size_t sent = server->requests().size();
    // Both steps together pass the longest possible delay by 1 ms. For 500 ms that is 249 + 502 =
    // 751, just over the upper limit of 750.
    clock.advance(interval + 2ms);
    ASSERT_TRUE(server->wait_for_requests(sent + 1));
  }
  EXPECT_EQ(handle.wait().value().value(), "你好。");
  EXPECT_EQ(requests_to(kStorage).size(), 4u);
  std::vector<std::string> retries;
  for (const auto& line : api_log()) {
    if (line.starts_with("⏳ [DASHSCOPE_UPLOAD]")) retries.push_back(line);
  }
  // Four attempts give three retry lines, since the last attempt succeeds and has nothing to
  // announce.
  ASSERT_EQ(retries.size(), 3u);
  for (std::size_t i = 0; i < retries.size(); ++i) {
    EXPECT_TRUE(retries[i].starts_with(
        fmt::format("⏳ [DASHSCOPE_UPLOAD] Attempt {} failed, retrying in ", i + 1)));
    EXPECT_TRUE(
        retries[i].ends_with(": DashScope audio upload failed (503 Service Unavailable): busy"));
  }
  EXPECT_TRUE(logged("📤 Uploading audio to DashScope (attempt 4)"));
}

TEST_F(Qwen, OnlyTimeoutsAndServerErrorsAreRetried) {
  struct Case {
    int status;
    std::size_t attempts;
  };
  // A 408 is the one client error here that is tried again; 403 and 404 end the upload with the
  // first reply.
  for (const Case c : {Case{403, 1}, Case{404, 1}, Case{408, 2}}) {
    // A fresh list is registered for each case, so the success left over after a refused single
    // attempt does not leak into the next case.
    server->on(
        "POST", kStorage,
        std::vector<StandInReply>{StandInReply::text("refused", c.status), StandInReply::text("")});
    auto handle = start(qwen_upload_and_transcribe(audio_path, kQwenKey, server->base_url(),
                                                   "qwen3-asr-flash", "en", "", clock));
    if (c.attempts == 2) {
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      // One second is beyond the longest first delay of 750 ms, so a single step is enough
      // whatever the random spread was.
      clock.advance(1s);
    }
    const auto result = handle.wait().value();
    if (c.attempts == 1) {
      EXPECT_EQ(result.error(),
                "DashScope audio upload failed (" + net::status_text(c.status) + "): refused");
    } else {
      EXPECT_TRUE(result);
    }
  }
  EXPECT_EQ(requests_to(kStorage).size(), 1u + 1u + 2u);
}

TEST_F(Qwen, FileSizeAndPolicyRepliesAreChecked) {
  const std::string big = (home.path() / "big.wav").string();
  // The limit is 10 × 1024 × 1024 = 10,485,760 bytes and is inclusive: this size is uploaded
  // whole, and one byte more is refused.
  murmurpad::testing::write_file(big, std::string(10'485'760, 'a'));
  EXPECT_TRUE(upload(big));
  EXPECT_EQ(requests_to(kStorage).back().parts.at(8).content.size(), 10'485'760u);
  const auto sent = server->requests().size();
  murmurpad::testing::write_file(big, std::string(10'485'761, 'a'));
  EXPECT_EQ(upload(big).error(), "Audio file is too large for Qwen ASR (10485761 bytes, max 10MB)");
  const std::string empty = (home.path() / "empty.wav").string();
  murmurpad::testing::write_file(empty, "");
  EXPECT_EQ(upload(empty).error(), "Audio file is empty");
  // The oversized and the empty file are both turned down before anything is sent, so not even a
  // policy is requested for them.
  EXPECT_EQ(server->requests().size(), sent);

  struct Case {
    StandInReply reply;
    std::string outcome;  // "" = transcribed
  };
  // A certificate under "data" works as well as one under "output". Without one, the service's own
  // message becomes the error, with the request id if present. A repeated member is an error
  // rather than a silent choice of one value, and a storage host on plain HTTP is refused.
  const Case cases[] = {
      {StandInReply::json(policy("data", server->base_url() + kStorage, "dir")), ""},
      {StandInReply::json(R"({"message":"Key expired","request_id":"r-9"})"),
       "Key expired (request_id: r-9)"},
      {StandInReply::json(R"({})"), "Qwen upload policy response missing data (request_id: )"},
      {StandInReply::json(R"({"message":"a","message":"b"})"),
       "Invalid upload policy response: duplicate field `message`"},
      {StandInReply::text("denied", 403), "Failed to get upload policy (403 Forbidden): denied"},
      {StandInReply::json(policy("output", "http://oss.example/upload")),
       "Failed to upload audio to DashScope: refusing to send the key over plain HTTP to "
       "http://oss.example/upload"},
  };
  for (const Case& c : cases) {
    // Only the first row gets as far as storage, so the last storage request seen after the loop
    // still belongs to that row.
    server->on("GET", kUploads, c.reply);
    const auto result = upload(audio_path);
    if (c.outcome.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.outcome)) << result.error();
    }
  }
  // The key form of the certificate under `data` had no trailing "/" to strip.
  EXPECT_TRUE(requests_to(kStorage).back().parts.at(3).content.starts_with("dir/"));
}

TEST_F(Qwen, GenerationRepliesBecomeTheTranscriptOrATellingError) {
  struct Case {
    StandInReply reply;
    std::string outcome;  // "!" + error prefix, else the transcript
  };
  const std::string long_body(2000, 'x');
  // Only the first choice counts: its text pieces are joined as they are, "a" and " b" giving "a
  // b", and items without text are skipped. A reply that repeats the system prompt is treated as
  // silence. An error body is cut to 500 characters plus dots, and anything after the JSON value
  // makes the reply invalid.
  const Case cases[] = {
      {StandInReply::json(
           R"({"output":{"choices":[{"message":{"content":[{"text":"a"},{},{"text":" b"}]}},)"
           R"({"message":{"content":[{"text":"c"}]}}]}})"),
       "a b"},
      {StandInReply::json(R"({"output":null,"message":"Throttled"})"), "!Throttled"},
      {StandInReply::json(R"({"request_id":"x"})"), "!Qwen response missing transcription output"},
      {StandInReply::json(R"({"output":{"choices":[]}})"),
       "!Qwen response did not include any choices"},
      {StandInReply::json(R"({"output":{"choices":[{"message":{"content":[{}]}}]}})"),
       "!Qwen transcription returned empty text (response: "},
      {StandInReply::json(generation_reply(kPrompt)),
       "!Normal silence audio - no valid speech detected"},
      {StandInReply::text(long_body, 401),
       "!Qwen transcription failed (401 Unauthorized): " + std::string(500, 'x') + "..."},
      {StandInReply::json(generation_reply("x") + " }"),
       "!Invalid Qwen response: trailing characters"},
  };
  for (const Case& c : cases) {
    server->on("POST", kGeneration, c.reply);
    // The doubled slash on the base URL has to be stripped for the request to reach the registered
    // path.
    const auto result = run(request_qwen_asr_transcription(
        server->base_url() + "//", kQwenKey, "qwen3-asr-flash", "oss://k", "auto", ""));
    if (c.outcome.starts_with("!")) {
      ASSERT_FALSE(result) << c.outcome;
      EXPECT_TRUE(result.error().starts_with(c.outcome.substr(1))) << result.error();
    } else {
      EXPECT_EQ(result.value(), c.outcome);
    }
  }
  // One request per row: this function does not retry, whatever the reply was.
  EXPECT_EQ(requests_to(kGeneration).size(), std::size(cases));
  EXPECT_TRUE(
      logged("🔇 [QWEN ASR] Detected prompt leak (transcription matches system prompt), "
             "treating as silence"));
}

TEST_F(Qwen, TheRequestBodyCarriesThePromptTermsAndLanguage) {
  EXPECT_EQ(
      qwen_asr_request_body("qwen3-asr-flash", "P", "oss://a", "zh-Hans"),
      R"({"model":"qwen3-asr-flash","input":{"messages":[{"role":"system","content":[{"text":"P"}]},)"
      R"({"role":"user","content":[{"audio":"oss://a"}]}]},"parameters":{"asr_options":)"
      R"({"language":"zh","enable_itn":true}}})");
  // "JP" is mapped to "ja", which also turns enable_itn off. Automatic, blank and unsupported
  // languages leave the language member out altogether instead of sending a value the service may
  // not know.
  const std::pair<const char*, std::string> languages[] = {
      {"JP", R"({"language":"ja","enable_itn":false})"},
      {"auto", R"({"enable_itn":true})"},
      {" ", R"({"enable_itn":true})"},
      {"pt_BR", R"({"enable_itn":true})"},
  };
  for (const auto& [language, options] : languages) {
    const auto body =
        nlohmann::ordered_json::parse(qwen_asr_request_body("m", "P", "oss://a", language));
    EXPECT_EQ(body["parameters"]["asr_options"].dump(), options) << language;
  }
  // A vocabulary of nothing but blank lines adds no sentence about terms, so the plain prompt
  // comes back.
  EXPECT_EQ(qwen_asr_prompt(" \n\r\n"), kPrompt);
  EXPECT_EQ(std::string_view(kPrompt).size(), 139u);
  EXPECT_EQ(
      qwen_asr_prompt(" Kubernetes \r\nGraphQL\n"),
      std::string(kPrompt) + "\nPay extra attention to the following terms: Kubernetes, GraphQL");
  std::string many;
  // Terms t0 to t50 make 51, one more than the limit of 50, so the list has to end at t49.
  for (int i = 0; i < 51; ++i) many += "t" + std::to_string(i) + "\n";
  EXPECT_TRUE(qwen_asr_prompt(many).ends_with("t48, t49"));
  EXPECT_TRUE(
      logged("ℹ️ [QWEN ASR] Vocabulary truncated: used 50 term(s), omitted 1 to stay within ~600 "
             "chars."));
  // 200 Chinese characters count 200: three such terms fit (200 + 202 + 198 = 600).
  std::string han;
  for (int i = 0; i < 200; ++i) han += "字";
  // The character takes 3 bytes in UTF-8 and substr counts bytes, so 3 * 196 yields 196 whole
  // characters. With the two-character separator they fill the budget to exactly 600, leaving no
  // room for the final "x". Counting bytes instead would have dropped terms much earlier.
  const std::string terms = han + "\n" + han + "\n" + han.substr(0, 3 * 196) + "\nx";
  EXPECT_TRUE(qwen_asr_prompt(terms).ends_with(han.substr(0, 3 * 196)));
  // A single term over the budget is dropped whole rather than cut, which leaves the plain prompt.
  EXPECT_EQ(qwen_asr_prompt(std::string(601, 'a')), kPrompt);
}

TEST_F(Qwen, ServiceNeedsTheBaseUrlAndMapsTheRealtimeModel) {
  // A key alone is not enough for this service: it does not guess a region, so credentials without
  // a base URL are refused.
  EXPECT_EQ(run(service.transcribe(audio_path, ApiKeyCredentials{kQwenKey}, TranscriptionOptions()))
                .error(),
            "Invalid credentials provided for Qwen transcription (missing base URL)");
  const auto text =
      run(service.transcribe(audio_path, ApiKeyWithBaseUrlCredentials{kQwenKey, server->base_url()},
                             TranscriptionOptions(" Qwen3-ASR-Flash-Realtime ", "en", "")));
  EXPECT_EQ(text.value(), "你好。");
  // The policy is requested for the mapped model, so the mapping must happen before the upload and
  // not just before the generation request.
  EXPECT_EQ(requests_to(kUploads).at(0).target,
            "/api/v1/uploads?action=getPolicy&model=qwen3-asr-flash");
  EXPECT_TRUE(
      logged("[QWEN ASR] Mapping realtime model ' Qwen3-ASR-Flash-Realtime ' to batch model "
             "'qwen3-asr-flash' for offline transcription"));
  // Spaces and letter case are ignored, and the short name is an alias of the batch model.
  EXPECT_EQ(normalize_qwen_model(" QWEN-ASR "), "qwen3-asr-flash");
  EXPECT_EQ(normalize_qwen_model("Qwen3-ASR-Flash"), "qwen3-asr-flash");

  const auto& timed = timed_transcription_service(core::ApiProvider::Qwen);
  EXPECT_EQ(run(timed.transcribe(audio_path, ApiKeyCredentials{kQwenKey}, TranscriptionOptions()))
                .error(),
            "Qwen batch transcription is not yet implemented in murmurpad-speech-services");
  EXPECT_EQ(run(timed.check_credentials(NoCredentials{})).error(), "Qwen requires an API key");
  // These credentials carry no URL, so the check goes to the mainland address, which the fixture's
  // environment override points at this server.
  server->on("GET", "/api/v1/models", StandInReply::text("", 401));
  EXPECT_EQ(run(timed.check_credentials(ApiKeyCredentials{kQwenKey})).error(),
            "Qwen credential check failed (status 401 Unauthorized)");
}

TEST_F(Qwen, TheRememberedBaseUrlComesFromTheCacheTheConfigurationOrTheFile) {
  const auto file = home.data_dir() / "qwen_base_url.txt";
  EXPECT_EQ(load_qwen_base_url_file().error(), "Qwen base URL file does not exist");
  // A file holding only white space counts as empty, and the getter reports no URL instead of an
  // empty one.
  murmurpad::testing::write_file(file, "\n");
  EXPECT_EQ(load_qwen_base_url_file().error(), "Qwen base URL file is empty");
  EXPECT_EQ(get_qwen_base_url(state), std::nullopt);

  // The reader trims white space only; slashes are the normaliser's business.
  murmurpad::testing::write_file(file, "https://stored.example/\n");
  cache_qwen_base_url(state, "  ");
  EXPECT_EQ(get_qwen_base_url(state), "https://stored.example/");
  // Reading from the file also fills the cache. That is why the cache has to be emptied below
  // before the configuration can be seen.
  EXPECT_EQ(state.qwen_base_url->get(), "https://stored.example/");

  (*state.provider_configs->lock())["qwen"] = core::ProviderConfig{
      "qwen", "qwen3-asr-flash", std::nullopt, {{"base_url", "https://config"}}};
  // Caching a blank value clears the cache. The configuration is then asked before the file, which
  // still holds the stored address.
  cache_qwen_base_url(state, "");
  EXPECT_EQ(get_qwen_base_url(state), "https://config");
  // The cached value is trimmed and outranks both the configuration and the file.
  cache_qwen_base_url(state, " https://cached ");
  EXPECT_EQ(get_qwen_base_url(state), "https://cached");
}

TEST_F(Qwen, KeyResolutionFollowsEachProvidersSources) {
  // The overrides live until the test ends, so keys set on the developer's machine cannot change
  // the outcome. Later ones for the same name are stacked on top.
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* name :
       {"QWEN_ASR_API_KEY", "DASHSCOPE_API_KEY", "MISTRAL_KEY", "ASSEMBLYAI_KEY", "ELEVEN_LABS_KEY",
        "SONIOX_API_KEY", "VOLCANO_APP_ID", "VOLCANO_TOKEN"}) {
    env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  using core::ApiProvider;
  auto resolve = [&](ApiProvider provider) { return resolve_provider_api_key(state, provider); };

  // A key in the state that lacks the expected form is passed over, and the search goes on to the
  // environment.
  core::set_provider_api_key_in_state(state, "qwen", "not-dashscope-key");
  ScopedEnv dashscope("DASHSCOPE_API_KEY", " sk-from-environment");
  EXPECT_EQ(resolve(ApiProvider::Qwen).value(), " sk-from-environment");
  // The Qwen variable takes precedence over the DashScope one, which is still set at this point.
  ScopedEnv asr("QWEN_ASR_API_KEY", "sk-asr-environment");
  EXPECT_EQ(resolve(ApiProvider::Qwen).value(), "sk-asr-environment");
  ScopedEnv no_asr("QWEN_ASR_API_KEY", std::nullopt);
  ScopedEnv no_dashscope("DASHSCOPE_API_KEY", std::nullopt);
  // With the environment cleared, only badly formed keys are left, so the error is about the
  // format and not about a missing file.
  ASSERT_TRUE(core::save_provider_api_key_file("qwen", "abcdefghijklmno"));
  EXPECT_EQ(resolve(ApiProvider::Qwen).error(), "Qwen API key format is invalid");

  EXPECT_EQ(resolve(ApiProvider::Local).value(), "");
  EXPECT_EQ(resolve(ApiProvider::Mistral).error(), "Mistral API key file does not exist");

  // The environment wins over the file, and its value is returned with its spaces untouched.
  ScopedEnv soniox("SONIOX_API_KEY", " s ");
  ASSERT_TRUE(core::save_provider_api_key_file("soniox", "file-soniox"));
  EXPECT_EQ(resolve(ApiProvider::Soniox).value(), " s ");
  ScopedEnv no_soniox("SONIOX_API_KEY", std::nullopt);
  EXPECT_EQ(resolve(ApiProvider::Soniox).value(), "file-soniox");

  ASSERT_TRUE(core::save_provider_api_key_file("elevenlabs", "e"));
  EXPECT_EQ(resolve(ApiProvider::ElevenLabs).value(), "e");

  // Empty variables count as unset, so the search falls through to the file.
  ScopedEnv app("VOLCANO_APP_ID", "");
  ScopedEnv token("VOLCANO_TOKEN", "");
  EXPECT_EQ(resolve(ApiProvider::VolcanoEngine).error(), "Volcengine API key file does not exist");
  ASSERT_TRUE(core::save_provider_api_key_file("volcanoengine", R"({"app_id":"a"})"));
  EXPECT_EQ(resolve(ApiProvider::VolcanoEngine).error(),
            "Volcengine API credentials format is invalid");
  ScopedEnv app_set("VOLCANO_APP_ID", " app ");
  ScopedEnv token_set("VOLCANO_TOKEN", "tok");
  // The two variables are joined into the same JSON form that the key file uses, without trimming.
  EXPECT_EQ(resolve(ApiProvider::VolcanoEngine).value(), R"({"app_id":" app ","token":"tok"})");
  // Validity means that both members are present and not empty. A single space passes, and unknown
  // members are ignored.
  EXPECT_TRUE(is_valid_volcano_credentials(R"( {"app_id":" ","token":" ","x":1} )"));
  EXPECT_FALSE(is_valid_volcano_credentials(R"({"app_id":"","token":"t"})"));
}

}  // namespace
}  // namespace murmurpad::providers
