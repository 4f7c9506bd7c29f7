#include "polish/translation_engines.hpp"
#include "polish/translation_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::polish {
namespace {

using namespace std::chrono_literals;
using testing::HttpStandIn;
using testing::ScopedEnv;
using testing::StandInReply;

// Members are built in the order they are declared, so server_ must stay above web_ and local_,
// whose values come from its base URL. They are destroyed in reverse, which ends both overrides
// before the server goes.
class TranslationTest : public ::testing::Test {
 protected:
  testing::TempHome home_;
  HttpStandIn server_;
  ScopedEnv web_{"MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", server_.base_url()};
  ScopedEnv local_{"MURMURPAD_LOCAL_TRANSLATION_BASE_URL", server_.base_url()};

  Result<std::string> translate(const TranslationService& service, std::string text,
                                std::optional<std::string> source, std::string target) {
    return testing::run_on_runtime(
        service.translate(TranslationCredentials("x"), std::move(text), std::move(source),
                          std::move(target)));
  }
};

TEST_F(TranslationTest, WebRequestEncodesEveryQueryValue) {
  // The translation is the first element of each segment, joined without a separator: "一个 " and
  // "中" give "一个 中". The other elements of a segment are ignored, whatever their type.
  server_.on("GET", "/translate_a/single", StandInReply::json(R"([[["一个 ",null],["中",1]],null,"en"])"));
  const auto service = make_google_free_service([] { return false; });
  EXPECT_EQ(translate(*service, "a 中-._~", std::nullopt, "zh-CN").value(), "一个 中");
  // A free-text target cannot add query members.
  EXPECT_TRUE(translate(*service, "", std::string("en"), "de&q=x y"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // A source of nullopt becomes sl=auto. The characters - . _ ~ are unreserved in URLs and stay as
  // they are, while the blank becomes %20 rather than a plus sign.
  EXPECT_EQ(requests[0].target,
            "/translate_a/single?client=gtx&dt=t&sl=auto&tl=zh-CN&q=a%20%E4%B8%AD-._~");
  EXPECT_EQ(requests[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  // "de&q=x y" stays a single value, as & turns into %26 and = into %3D. An empty text is still
  // sent, with q left empty.
  EXPECT_EQ(requests[1].target, "/translate_a/single?client=gtx&dt=t&sl=en&tl=de%26q%3Dx%20y&q=");
}

// The reply is read in the charset its content type names, UTF-8 when it names none.
TEST_F(TranslationTest, WebRepliesAreReadInTheirCharset) {
  const auto service = make_google_free_service([] { return false; });
  // The reply below holds the single byte E9. Read as ISO-8859-1 it is é, which is C3 A9 in UTF-8;
  // read as UTF-8 it is an incomplete sequence and becomes the replacement character EF BF BD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"application/json; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"application/json; charset=UTF-8", "caf\xEF\xBF\xBD"},
      {"application/json", "caf\xEF\xBF\xBD"},
  };
  for (const auto& [content_type, translated] : cases) {
    StandInReply reply = StandInReply::json("[[[\"caf\xE9\",null]],null,\"fr\"]");
    reply.content_type = content_type;
    // Registered again on each pass, so the reply of this case has to take the place of the one
    // before.
    server_.on("GET", "/translate_a/single", reply);
    EXPECT_EQ(translate(*service, "cafe", std::nullopt, "fr").value(), translated) << content_type;
  }
}

TEST_F(TranslationTest, WebRepliesThatHoldNoTranslation) {
  const std::string none = "Google Free Translate: Could not extract translation from response";
  // An expected text starting with "=" stands for success with the rest as the translation;
  // without it the text is the start of the error. Segments that are empty, not arrays or without
  // a text add nothing, and if no text is left the reply counts as holding no translation.
  const std::vector<std::pair<StandInReply, std::string>> cases = {
      {StandInReply::json(R"({"a":1})"), none},
      {StandInReply::json("[]"), none},
      {StandInReply::json(R"(["x"])"), none},
      {StandInReply::json(R"([[[null,"a"],[],"s"]])"), none},
      {StandInReply::json(R"([[["A"],["B", "b"]]])"), "=AB"},
      {StandInReply::json("not json"), "Failed to parse Google Free Translate response: "},
      {StandInReply::text("busy", 503), "Google Free Translate API error: 503 Service Unavailable"},
  };
  const auto service = make_google_free_service([] { return false; });
  for (const auto& [reply, expected] : cases) {
    server_.on("GET", "/translate_a/single", reply);
    const auto outcome = translate(*service, "t", std::nullopt, "en");
    if (expected.starts_with("=")) {
      EXPECT_EQ(outcome.value(), expected.substr(1));
    } else {
      ASSERT_FALSE(outcome);
      // Compares only the start, since the message for a reply that is not JSON goes on with
      // further detail.
      EXPECT_TRUE(outcome.error().starts_with(expected)) << outcome.error();
    }
  }
}

TEST_F(TranslationTest, WebCancelBeforeAndDuringTheRequest) {
  std::atomic<bool> cancel{true};
  const auto service = make_google_free_service([&cancel] { return cancel.load(); });
  EXPECT_EQ(translate(*service, "t", std::nullopt, "en").error(), "Translation cancelled");
  // With the flag set beforehand the service must give up before it contacts the server at all.
  EXPECT_TRUE(server_.requests().empty());

  cancel = false;
  server_.on("GET", "/translate_a/single", StandInReply::stalled());
  // Spawned instead of run to its end here, because this thread has to set the flag while the
  // request is still open.
  auto handle = runtime::spawn(runtime::global().executor(),
                               service->translate(TranslationCredentials("free"), "t", std::nullopt, "en"));
  // Waits until the request has arrived. Setting the flag earlier would only repeat the case
  // above, where nothing is sent.
  ASSERT_TRUE(server_.wait_for_requests(1));
  std::this_thread::sleep_for(200ms);
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel = true;
  const auto outcome = handle.wait();
  // The stalled reply never ends the request, so the result can come only from the flag, and it
  // has to come within 200 ms of setting it.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 200ms);
  // The outer value tells that the task delivered a result; the error of the translation itself is
  // one level further in.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error(), "Translation cancelled");
  // Cancelling must also close the connection, not just stop waiting for it.
  EXPECT_TRUE(server_.wait_for_dropped_connections(1));
}

TEST_F(TranslationTest, LocalServerBodyAndReplies) {
  const auto service = make_ollama_fanyi_service();
  // Marks success with "=" as in the web cases, but errors are compared whole. Only the first
  // entry of translations counts: the second one, "no", is left out of the result.
  const std::vector<std::pair<StandInReply, std::string>> cases = {
      {StandInReply::json(R"({"translations":[{"text":"你好"},{"text":"no"}]})"), "=你好"},
      {StandInReply::json(R"({"translations":{"text":"x"}})"),
       "OllamaFanyi: Invalid response format - missing translations array"},
      {StandInReply::json(R"([1])"), "OllamaFanyi: Invalid response format - missing translations array"},
      {StandInReply::json(R"({"translations":[]})"), "OllamaFanyi: Empty translations array in response"},
      {StandInReply::json(R"({"translations":[{"text":5}]})"),
       "OllamaFanyi: No translation text found in response"},
      {StandInReply::json(R"({"translations":["x"]})"),
       "OllamaFanyi: No translation text found in response"},
      {StandInReply::text("down", 503), "OllamaFanyi API error: 503 Service Unavailable"},
  };
  for (const auto& [reply, expected] : cases) {
    server_.on("POST", "/translate", reply);
    const auto outcome = translate(*service, "", std::nullopt, "Chinese");
    if (expected.starts_with("=")) {
      EXPECT_EQ(outcome.value(), expected.substr(1));
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), expected);
    }
  }
  const auto requests = server_.requests();
  // Compared as text, so the member order and the lack of blanks matter. A missing source is sent
  // as "auto", and an empty text still goes out as a list of one.
  EXPECT_EQ(requests.at(0).body, R"({"source_lang":"auto","target_lang":"Chinese","text_list":[""]})");
  EXPECT_EQ(requests.at(0).header("Content-Type"), "application/json");
}

TEST_F(TranslationTest, ProbesAndReportedTranslations) {
  server_.on("GET", "/translate_a/single", StandInReply::json(R"([[["你好"]]])"));
  const auto web = make_google_free_service([] { return false; });
  EXPECT_TRUE(testing::run_on_runtime(web->test_connection(TranslationCredentials("free"))));
  EXPECT_EQ(server_.requests().at(0).target,
            "/translate_a/single?client=gtx&dt=t&sl=en&tl=zh-CN&q=Hello");

  std::vector<TranslationOutcome> reports;
  // The reporter is a coroutine that writes to reports by reference, so the vector has to outlive
  // both translations below.
  TranslationReporter report = [&reports](TranslationOutcome outcome) -> boost::asio::awaitable<void> {
    reports.push_back(std::move(outcome));
    co_return;
  };
  log::ScopedCapture capture;
  EXPECT_EQ(testing::run_on_runtime(translate_with_credentials(*web, "Hi 你", std::nullopt, "zh-CN", report))
                .value(),
            "你好");
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "Starting translation with Google Translate (Free) from auto to zh-CN"));
  // The counts are UTF-8 bytes, although the line says chars: "Hi 你" is three bytes plus three,
  // and "你好" is three plus three.
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "Translation completed successfully with Google Translate (Free): 6 chars -> 6 chars"));

  const auto local = make_ollama_fanyi_service();
  // Replaces the address set by the fixture after the service was made. The failure below names
  // the new address, so the variable is read when a request is made and not when the service is
  // created.
  ScopedEnv unreachable("MURMURPAD_LOCAL_TRANSLATION_BASE_URL", "http://127.0.0.1:9");
  EXPECT_FALSE(testing::run_on_runtime(local->test_connection(TranslationCredentials("local"))));
  const auto failed =
      testing::run_on_runtime(translate_with_credentials(*local, "abc", "English", "Thai", report));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("OllamaFanyi request failed: ")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with(". Make sure ollama_fanyi service is running on 127.0.0.1:9"));
  EXPECT_TRUE(capture.contains(log::Level::error, "Translation failed with OllamaFanyi: " + failed.error()));
  // One report for each call of translate_with_credentials, successful or not. The connection
  // probes are not given the reporter and add none.
  ASSERT_EQ(reports.size(), 2u);
  // The report keeps the source as the caller gave it, here none, while the log line for the same
  // translation says "auto".
  EXPECT_FALSE(reports[0].source);
  EXPECT_EQ(reports[0].input_chars, 6u);
  EXPECT_TRUE(reports[0].success);
  EXPECT_EQ(reports[1].source, "English");
  EXPECT_FALSE(reports[1].success);
  EXPECT_EQ(reports[1].output_chars, 0u);
  EXPECT_EQ(reports[1].error, failed.error());
}

// Codes are compared with their case, so "ZH-CN" and "thai" are refused. Each service knows only
// its own form of name: the web service takes codes, the local one English names.
TEST(TranslationLanguages, TargetsMatchExactly) {
  const auto web = make_google_free_service();
  const auto local = make_ollama_fanyi_service();
  EXPECT_EQ(web->target_languages().size(), 13u);
  EXPECT_EQ(local->target_languages().size(), 16u);
  EXPECT_TRUE(web->supports_target_language("zh-CN"));
  EXPECT_FALSE(web->supports_target_language("ZH-CN"));
  EXPECT_FALSE(web->supports_target_language("th"));
  EXPECT_TRUE(local->supports_target_language("Thai"));
  EXPECT_FALSE(local->supports_target_language("thai"));
  EXPECT_EQ(web->source_languages(), (LanguageList{{"auto", "Auto Detect"}}));
}

}  // namespace
}  // namespace murmurpad::polish

namespace murmurpad::polish {
namespace {

TEST(TranslationTargetLanguage, ASavedLanguageAsksForANewTrayMenu) {
  testing::TempHome home;
  int rebuilds = 0;
  TranslationCommandHooks hooks;
  hooks.target_language_saved = [&rebuilds] { ++rebuilds; };
  set_translation_command_hooks(std::move(hooks));
  EXPECT_EQ(save_translation_target_language(" ja ").value(),
            "Translation target language saved successfully");
  // The hooks stay set beyond this test and the lambda refers to a local counter, so they must be
  // cleared before the counter goes out of scope.
  set_translation_command_hooks({});
  EXPECT_EQ(rebuilds, 1);
  // The file keeps the blanks the caller gave; trimming happens in the reader, as the next check
  // shows.
  EXPECT_EQ(testing::read_file(home.data_dir() / "voice_translation_target_language.txt"), " ja ");
  EXPECT_EQ(core::read_translation_target_language().value(), "ja");
}

}  // namespace
}  // namespace murmurpad::polish
