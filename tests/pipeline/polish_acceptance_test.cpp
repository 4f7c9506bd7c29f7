// The acceptance check of a polished text against a loopback chat service, and the key and
// endpoint each polishing provider is sent with.
#include "pipeline/polish_acceptance.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "pipeline/polish_config.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::StandInReply;

constexpr std::string_view kPath = "/v1/chat/completions";

// The doubled braces round the message make "choices" an array holding one object:
// chat_reply("Yes") gives {"choices":[{"message":{"content":"Yes"}}]}. With a pair of braces fewer
// it would become a plain object.
std::string chat_reply(std::string_view content) {
  return nlohmann::json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
}

// GoogleTest builds a fresh fixture for each test, so the list of received requests starts empty.
// The temporary home is declared first and is therefore set up before the server and the state,
// and torn down after them.
class PolishAcceptance : public ::testing::Test {
 protected:
  // A pair close enough to score well, judged against a threshold it cannot reach, so the
  // model is asked.
  AcceptanceInput close_pair() {
    AcceptanceInput input;
    input.transcript = "the build is green today";
    // The pair differs in the capital T and the full stop alone, which is enough to keep the score
    // below 0.99.
    input.polished = "The build is green today.";
    input.check_similarity = true;
    input.similarity_threshold = 0.99F;
    input.api_key = "sk-test";
    input.endpoint = server.base_url() + std::string(kPath);
    input.model = "llama-3.3-70b";
    return input;
  }
  // Runs the coroutine to its end and hands back the outcome. The input comes by value, so the
  // move empties a copy and a test can change its own input and check it again.
  PolishOutcome check(AcceptanceInput input) {
    return murmurpad::testing::run_on_runtime(check_polish_acceptance(std::move(input), state));
  }

  murmurpad::testing::TempHome home;
  HttpStandIn server;
  ResultProcessorState state;
};

// Acceptance needs a clear yes from the model: "  True." passes despite the blanks, the capital
// and the full stop, while "Yes", a 401 and a body that is not JSON count as rejections just like
// "false".
TEST_F(PolishAcceptance, TheModelsVerdictDecidesAPairTheLocalTestCannot) {
  struct Case {
    StandInReply reply;
    PolishOutcomeKind expected;
  };
  const std::vector<Case> cases = {
      {StandInReply::json(chat_reply("  True.")), PolishOutcomeKind::Accepted},
      {StandInReply::json(chat_reply("Yes")), PolishOutcomeKind::Rejected},
      {StandInReply::json(chat_reply("false")), PolishOutcomeKind::Rejected},
      {StandInReply::json(R"({"error":"bad key"})", 401), PolishOutcomeKind::Rejected},
      {StandInReply::json("not json"), PolishOutcomeKind::Rejected},
  };
  for (const Case& c : cases) {
    // The new reply has to take the place of the one from the previous case, otherwise "Yes" would
    // still be answered with "  True." and be accepted.
    server.on("POST", std::string(kPath), c.reply);
    const PolishOutcome outcome = check(close_pair());
    EXPECT_EQ(outcome.kind, c.expected) << c.reply.body;
    // A rejection still carries the polished text, together with the score and the threshold that
    // led to the question.
    if (outcome.kind == PolishOutcomeKind::Rejected) {
      EXPECT_EQ(outcome.text, "The build is green today.");
      EXPECT_EQ(outcome.similarity_threshold, 0.99F);
      // This stops the test on a missing score, because the next line dereferences the optional.
      ASSERT_TRUE(outcome.similarity_score);
      EXPECT_LT(*outcome.similarity_score, 0.99F);
    }
  }
  // The loop sent the same input in every case, so the first request can stand for the others.
  // at() throws on an empty list instead of reading past its end.
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
  const auto body = nlohmann::ordered_json::parse(request.body);
  EXPECT_EQ(body["model"], "llama-3.3-70b");
  EXPECT_EQ(body["max_tokens"], 10);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(body["stream"], false);
  // Only the beginning of the second message is compared, so text after the polished block may
  // change without failing here.
  EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().starts_with(
      "ORIGINAL:\n<<<the build is green today>>>\n\nPOLISHED:\n<<<The build is green today.>>>"));
}

TEST_F(PolishAcceptance, WithoutTheCheckAnyTextIsAcceptedAndABlankOneLeavesTheTranscript) {
  AcceptanceInput input = close_pair();
  // With the check switched off, even a text unrelated to the transcript is accepted, and no reply
  // is registered because no request is expected.
  input.check_similarity = false;
  input.polished = "Something else entirely.";
  EXPECT_EQ(check(input).kind, PolishOutcomeKind::Accepted);
  // Blank means whitespace only, not just an empty string. The outcome is then Unchanged rather
  // than Accepted, so a caller can tell that there is no polished text to use.
  input.polished = " \n ";
  EXPECT_EQ(check(input).kind, PolishOutcomeKind::Unchanged);
  EXPECT_TRUE(server.requests().empty());
}

// Real time: the model gets five seconds to answer.
TEST_F(PolishAcceptance, AModelThatDoesNotAnswerWithinFiveSecondsRejects) {
  server.on("POST", std::string(kPath), StandInReply::stalled());
  // The steady clock does not jump when the system time is adjusted, so the difference is a true
  // duration.
  const auto started = std::chrono::steady_clock::now();
  const PolishOutcome outcome = check(close_pair());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.kind, PolishOutcomeKind::Rejected);
  // The lower bound shows that the rejection came from waiting out the limit and not from an
  // immediate connection error. The upper bound leaves three seconds for a slow machine.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
}

// The address belongs to a range reserved for documentation, so no real host is named. The refusal
// has to say that plain http is the reason, and must not repeat the key, since error texts tend to
// end up in logs.
TEST_F(PolishAcceptance, TheKeyNeverTravelsInTheClearToAnotherMachine) {
  auto verdict = murmurpad::testing::run_on_runtime(check_semantic_equivalence(
      "sk-secret", "http://192.0.2.1/v1/chat/completions", "m", "a", "b"));
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().find("sk-secret"), std::string::npos);
  EXPECT_NE(verdict.error().find("plain http"), std::string::npos);
}

TEST(PolishEndpoint, EachProviderGetsItsKeyAndEndpoint) {
  murmurpad::testing::TempHome home;
  core::AppState state = core::create_app_state(nullptr);
  polish::AiPolishingProviderConfig groq = polish::default_provider_config("groq");
  // The blanks round the key must be gone in the result, and the endpoint saved below must give
  // way to the preset: the expected value is "gsk_from_config_0123|" followed by the preset
  // endpoint.
  groq.api_key = "  gsk_from_config_0123  ";
  groq.endpoint = "https://elsewhere.example/v1/chat/completions";
  ASSERT_TRUE(polish::save_ai_polishing_provider_config(groq));

  struct Case {
    std::string provider;
    std::optional<std::string> key;
    std::string expected;  // "key|endpoint" or the failure
  };
  const std::string groq_preset = polish::ai_polishing_provider_default_endpoint("groq");
  const std::string ollama_preset = polish::ai_polishing_provider_default_endpoint("ollama");
  // A missing key is an error for openai but not for ollama, whose expected result begins with "|"
  // because its key is empty.
  const std::vector<Case> cases = {
      {"groq", std::nullopt, "gsk_from_config_0123|" + groq_preset},
      {"ollama", std::nullopt, "|" + ollama_preset},
      {"openai", std::nullopt, "AI polishing API key unavailable: not set"},
      {"openai", " sk-open ",
       "sk-open|" + polish::ai_polishing_provider_default_endpoint("openai")},
  };
  for (const Case& c : cases) {
    polish::AiPolishingProviderConfig config = read_polishing_provider_config(c.provider);
    // Groq keeps the key read from the saved file. For the others the case's key replaces whatever
    // was read, and nullopt clears it.
    if (c.provider != "groq") config.api_key = c.key;
    // Capturing starts after the configuration was read above, so a "loading provider config" line
    // found later can only come from resolve_chat_endpoint.
    log::ScopedCapture capture;
    auto endpoint = resolve_chat_endpoint(c.provider, config, state, "polishing");
    const std::string got =
        endpoint ? endpoint->api_key + "|" + endpoint->endpoint : endpoint.error();
    EXPECT_EQ(got, c.expected) << c.provider;
    // The configuration given is the one read: the file is not read a second time.
    EXPECT_FALSE(capture.contains(log::Level::info, "loading provider config")) << c.provider;
  }
}

// The sources are added from the weakest to the strongest: the environment, then default_api_key,
// then groq_api_key. Each new usable key must win over those set before it, which proves the order
// without clearing anything in between.
TEST(PolishEndpoint, TheGroqKeyChainTakesTheFirstUsableKey) {
  murmurpad::testing::TempHome home;
  core::AppState state = core::create_app_state(nullptr);
  EXPECT_EQ(resolve_groq_key_for_editing(state).error(), "Groq API key not set");
  {
    murmurpad::testing::ScopedEnv env("GROQ_KEY", "gsk_from_environment");
    EXPECT_EQ(resolve_groq_key_for_editing(state), "gsk_from_environment");
    state.default_api_key->set("gsk_second_in_memory");
    EXPECT_EQ(resolve_groq_key_for_editing(state), "gsk_second_in_memory");
    // Too short or without the prefix: skipped.
    state.groq_api_key->set("gsk_short");
    EXPECT_EQ(resolve_groq_key_for_editing(state), "gsk_second_in_memory");
    state.groq_api_key->set("gsk_first_in_memory");
    EXPECT_EQ(resolve_groq_key_for_editing(state), "gsk_first_in_memory");
  }
}

}  // namespace
}  // namespace murmurpad::pipeline
