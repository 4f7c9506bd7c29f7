/*
 * Checks the path from a command body's result to the JSON text of its answer, the one-shot reply
 * that carries an answer, and the events sent to the front end beside it. The conversion tests
 * compare whole CommandAnswer values, so the success flag and the exact text both have to match.
 * The reply test races threads on one slot, and the event test depends on emitting once before the
 * sink is installed and once after.
 */
#include "commands/command_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "commands/front_end_events.hpp"

namespace murmurpad::commands {
namespace {

TEST(StringToJsonResponse, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"granted", R"("granted")"},
      {"", R"("")"},
      {"two\nlines", R"("two\nlines")"},
      {"a\tb\rc\bd\fe", R"("a\tb\rc\bd\fe")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"a/b", R"("a/b")"},
      {R"({"count": 5})", R"("{\"count\": 5}")"},
      {"true", R"("true")"},
      {"听写 ✅ 🎙️", "\"听写 ✅ 🎙️\""},
      {"ok\xff", "\"ok\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_to_json_response(c.text), (CommandAnswer{true, c.json})) << c.json;
    EXPECT_EQ(error_answer(c.text), (CommandAnswer{false, c.json})) << c.json;
  }
}

TEST(ResultConversion, ByTheBodysResultType) {
  EXPECT_EQ(to_answer(Result<>()), (CommandAnswer{true, "null"}));
  EXPECT_EQ(to_answer(Result<bool>(true)), (CommandAnswer{true, "true"}));
  EXPECT_EQ(to_answer(Result<std::string>("1")), (CommandAnswer{true, R"("1")"}));
  // ordered_json keeps insertion order, so `zeta` is written before `alpha`; the default json type
  // would sort the keys and change the text.
  nlohmann::ordered_json record{{"zeta", 0.7}, {"alpha", nullptr}, {"list", {1, 2}}};
  EXPECT_EQ(to_answer(Result<nlohmann::ordered_json>(record)),
            (CommandAnswer{true, R"({"zeta":0.7,"alpha":null,"list":[1,2]})"}));
  EXPECT_EQ(to_answer(Result<bool>(fail("Failed to read \"x\""))),
            (CommandAnswer{false, R"("Failed to read \"x\"")"}));
  EXPECT_EQ(to_answer(Result<>(fail("no"))), (CommandAnswer{false, R"("no")"}));
}

TEST(CommandReply, SendsOneAnswerWhicheverThreadsTry) {
  std::atomic<int> calls = 0;
  CommandReply reply([&](CommandAnswer) { ++calls; });
  CommandReply moved = std::move(reply);
  EXPECT_FALSE(reply.send(null_answer()));  // NOLINT(bugprone-use-after-move): moved-from is empty
  std::atomic<int> accepted = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (moved.send(null_answer())) ++accepted;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(calls, 1);
}

TEST(FrontEndEvents, ReachTheInstalledSinkAsCompactJson) {
  // No sink is installed yet, so this event is dropped and not queued: `seen` ends with a single
  // entry.
  emit_event("dropped", {{"before", true}});
  std::vector<std::string> seen;
  ASSERT_TRUE(set_event_sink([&](std::string_view name, std::string_view payload) {
    seen.push_back(std::string(name) + " " + std::string(payload));
  }));
  EXPECT_FALSE(set_event_sink([](std::string_view, std::string_view) {}));
  emit_event("provider-changed", {{"provider", "groq"}, {"skipLocalPrepare", false}});
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(provider-changed {"provider":"groq","skipLocalPrepare":false})"}));
}

}  // namespace
}  // namespace murmurpad::commands
