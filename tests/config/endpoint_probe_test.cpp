// The protocol probe of a chat-completions endpoint against a loopback stand-in.
#include "config/endpoint_probe.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;
using polish::ResponseProtocol;
using polish::TokenParam;

// Wraps the content as the message of a single choice, without usage figures. The content may be a
// string, an array of parts or an object.
std::string answer_with(const json& content) {
  return json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
}

// Each test scripts the loopback server, runs the probe to its end and then reads back what was
// sent. The probe tries a variant with a JSON schema first and a plain one after it, so the number
// and order of recorded requests show which path it took.
class EndpointProbe : public ::testing::Test {
 protected:
  Result<config::EndpointProbeOutcome> probe(std::string model = "m") {
    // Two results are nested: the outer one says whether the task ran to its end, the inner one
    // whether the endpoint passed. Only the inner one is handed to the test.
    auto ran = runtime::block_on(config::test_ai_polishing_endpoint(
        std::nullopt, server_.base_url() + "/v1/chat/completions", "sk-probe-key-1234", model));
    if (!ran) return fail("the probe did not finish");
    return std::move(*ran);
  }
  std::vector<json> bodies() const {
    std::vector<json> sent;
    for (const RecordedRequest& request : server_.requests())
      sent.push_back(json::parse(request.body));
    return sent;
  }
  HttpStandIn server_;
};

TEST_F(EndpointProbe, SchemaAnswerIsAcceptedWithTheFirstRequest) {
  server_.on("POST", "/v1/chat/completions",
             StandInReply::json(R"({"choices":[{"message":{"content":"{\"pong\": true}"}}],)"
                                R"("usage":{"completion_tokens":8}})"));
  // The suffix of the model name is not sent: the request names gemini-2.5-flash and carries a low
  // reasoning effort instead.
  Result<config::EndpointProbeOutcome> outcome = probe("gemini-2.5-flash-thinking");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->protocol.response_protocol, ResponseProtocol::kJsonSchema);
  EXPECT_EQ(outcome->protocol.token_param, TokenParam::kMaxCompletionTokens);
  EXPECT_FALSE(outcome->protocol.streaming);
  // The reply reports 8 completion tokens, which gives the probe a rate to work out. Replies
  // without usage leave it empty, as the content checks below show.
  EXPECT_TRUE(outcome->tokens_per_second.has_value());
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer sk-probe-key-1234");
  const json body = bodies()[0];
  EXPECT_EQ(body["model"], "gemini-2.5-flash");
  EXPECT_EQ(body["reasoning_effort"], "low");
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(body["max_completion_tokens"], 512);
  // This JSON type sorts its keys, so the dump is stable whatever order the probe built the object
  // in.
  EXPECT_EQ(body["response_format"].dump(),
            R"({"json_schema":{"name":"ping_response","schema":{"additionalProperties":false,)"
            R"("properties":{"pong":{"type":"boolean"}},"required":["pong"],"type":"object"}},)"
            R"("type":"json_schema"})");
}

TEST_F(EndpointProbe, FourHundredsAdaptTheRequest) {
  // The replies are served in order, one per request. The first 400 turns max_completion_tokens
  // into max_tokens, the second drops the temperature, and the third request is accepted. Each
  // change is kept for the next send. The last reply also shows that pong counts in capitals and
  // with a trailing space.
  server_.on("POST", "/v1/chat/completions",
             std::vector<StandInReply>{
                 StandInReply::text("max_completion_tokens is not supported", 400),
                 StandInReply::text("temperature: this model does not support it", 400),
                 StandInReply::json(answer_with("PONG "))});
  Result<config::EndpointProbeOutcome> outcome = probe();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->protocol.token_param, TokenParam::kMaxTokens);
  const std::vector<json> sent = bodies();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[1]["max_tokens"], 512);
  EXPECT_FALSE(sent[1].contains("max_completion_tokens"));
  EXPECT_TRUE(sent[1].contains("temperature"));
  EXPECT_FALSE(sent[2].contains("temperature"));
}

TEST_F(EndpointProbe, AdaptationsStopAfterThreeResends) {
  // The message rejects both token fields, so the second send carries neither. The error never
  // goes away, and the limit on resends is what ends each variant: one send plus three resends,
  // times two variants, makes 8.
  server_.on("POST", "/v1/chat/completions",
             StandInReply::text("max_tokens and max_completion_tokens not supported", 400));
  Result<config::EndpointProbeOutcome> outcome = probe();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "HTTP 400 Bad Request: max_tokens and max_completion_tokens not supported");
  EXPECT_EQ(server_.requests().size(), 8U);  // four sends of each variant
  EXPECT_FALSE(bodies()[1].contains("max_tokens"));
  EXPECT_FALSE(bodies()[1].contains("max_completion_tokens"));
}

TEST_F(EndpointProbe, AnswerChecksOfTheSchemaVariant) {
  struct Case {
    json content;
    bool schema_passes;
  };
  // Content passes as the bare word, as an embedded {"pong":true} in exactly this spelling, or as
  // an output_json member, directly or inside a part of an array. The same object with a space
  // after the colon fails when other text surrounds it, and a false value fails too.
  const Case cases[] = {
      {"pong", true},
      {json{{"pong", false}}.dump(), false},
      {"ok {\"pong\":true} done", true},
      {"ok {\"pong\": true} done", false},
      {json::array({json{{"text", "nothing"}}, json{{"output_json", {{"pong", true}}}}}), true},
      {json{{"output_json", {{"pong", true}}}}, true},
  };
  for (const Case& c : cases) {
    // A fresh server per case, because the two replies are consumed in order. The second is
    // reached only when the schema variant rejects the content. Its choice has no message at all,
    // yet the plain variant accepts it, and the protocol becomes kNone.
    HttpStandIn server;
    server.on("POST", "/v1/chat/completions",
              std::vector<StandInReply>{StandInReply::json(answer_with(c.content)),
                                        StandInReply::json(R"({"choices":[{}]})")});
    auto ran = runtime::block_on(config::test_ai_polishing_endpoint(
        std::nullopt, server.base_url() + "/v1/chat/completions", "k", "m"));
    ASSERT_TRUE(ran && *ran) << c.content;
    EXPECT_EQ((*ran)->protocol.response_protocol,
              c.schema_passes ? ResponseProtocol::kJsonSchema : ResponseProtocol::kNone)
        << c.content;
    EXPECT_FALSE((*ran)->tokens_per_second.has_value());
  }
}

TEST_F(EndpointProbe, FailuresOfEveryVariant) {
  // An empty list of choices fails both variants, unlike the list with one empty choice accepted
  // above. No HTTP or network error is at hand, so the general message is reported.
  server_.on("POST", "/v1/chat/completions", StandInReply::json(R"({"choices":[]})"));
  Result<config::EndpointProbeOutcome> empty = probe();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "All protocol attempts failed");

  auto unusable =
      runtime::block_on(config::test_ai_polishing_endpoint(std::nullopt, "not a url", "k", "m"));
  // The task itself finishes; the bad URL shows up as an error of the inner result.
  ASSERT_TRUE(unusable);
  ASSERT_FALSE(*unusable);
  EXPECT_TRUE(unusable->error().starts_with("Network error: ")) << unusable->error();
}

TEST_F(EndpointProbe, KeyIsNotSentOverPlainHttpToAnotherMachine) {
  // The address lies in a range reserved for documentation, so no real host is meant. The other
  // tests send their key over plain HTTP as well, but to loopback, which is allowed.
  auto refused = runtime::block_on(config::test_ai_polishing_endpoint(
      std::nullopt, "http://192.0.2.1/v1/chat/completions", "k", "m"));
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_NE(refused->error().find("refusing to send the key over plain HTTP"), std::string::npos)
      << refused->error();
}

TEST_F(EndpointProbe, AStalledEndpointEndsAtTheRequestBound) {
  server_.on("POST", "/v1/chat/completions", StandInReply::stalled());
  const auto started = std::chrono::steady_clock::now();
  // The bound applies to each request, not to the whole probe: two variants of 1000 ms give the
  // lower limit of 2000 ms. A timeout is not resent, or more than two requests would be recorded.
  // The upper limit only leaves slack for a slow machine.
  auto ran = runtime::block_on(
      config::test_ai_polishing_endpoint(std::nullopt, server_.base_url() + "/v1/chat/completions",
                                         "k", "m", std::chrono::milliseconds(1000)));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ran);
  ASSERT_FALSE(*ran);
  EXPECT_TRUE(ran->error().starts_with("Network error: ")) << ran->error();
  EXPECT_EQ(server_.requests().size(), 2U);  // each variant waited out its own bound
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(EndpointProbe, LogsShowNoPartOfTheKeyNorAQueryKey) {
  server_.on("POST", "/v1/chat/completions", StandInReply::json(answer_with("pong")));
  struct Case {
    std::string key;
    std::string shown;
  };
  // The log gives the length alone. The third key has 17 characters but 21 bytes, since each of
  // its four Cyrillic letters takes two bytes in UTF-8, so a count of bytes would show.
  const Case cases[] = {
      {"sk-abcdefgh1WXYZ", "   API Key: *** (16 characters)"},
      {"sk-abcdefghijklmnopqWXYZ", "   API Key: *** (24 characters)"},
      {"sk-ключ-01234WXYZ", "   API Key: *** (17 characters)"},  // counted in characters
  };
  for (const Case& c : cases) {
    // Starts before the probe so that its first messages are captured too.
    log::ScopedCapture capture;
    auto ran = runtime::block_on(config::test_ai_polishing_endpoint(
        std::nullopt, server_.base_url() + "/v1/chat/completions?key=secret-query", c.key, "m"));
    ASSERT_TRUE(ran && *ran);
    bool shown = false;
    for (const log::Record& record : capture.records()) {
      EXPECT_EQ(record.message.find("secret-query"), std::string::npos) << record.message;
      // Neither the whole key nor its head or tail.
      for (const std::string& part : {c.key, c.key.substr(0, 8), c.key.substr(c.key.size() - 4)}) {
        if (record.message.find(part) != std::string::npos) ADD_FAILURE() << record.message;
      }
      // The expected line has to appear at least once, otherwise a probe that logs nothing would
      // pass.
      shown = shown || record.message == c.shown;
    }
    EXPECT_TRUE(shown) << c.key;
  }
}

}  // namespace
}  // namespace murmurpad::testing
