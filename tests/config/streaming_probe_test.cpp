// The streaming probe of a chat-completions endpoint against a loopback stand-in, in-process.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "config/streaming_probe.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using namespace std::chrono_literals;
using polish::TokenParam;

// Holds a streamed reply before the chunk it guards until the test lets it go.
class Gate {
 public:
  ~Gate() { open(); }
  void open() { open_->store(true); }
  std::function<void(std::size_t)> before(std::size_t index) const {
    return [index, open = open_](std::size_t at) {
      while (at == index && !open->load()) std::this_thread::sleep_for(10ms);
    };
  }

 private:
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
};

class StreamingProbe : public ::testing::Test {
 protected:
  bool probe(std::chrono::milliseconds limit = config::kStreamingProbeLimit,
             TokenParam token_param = TokenParam::kMaxCompletionTokens) {
    auto ran = runtime::block_on(config::test_sse_streaming_support(
        std::nullopt, server_.base_url() + "/v1/chat/completions", "sk-stream", "m", token_param,
        limit));
    EXPECT_TRUE(ran.has_value());
    return ran.value_or(false);
  }
  static StandInReply with_type(StandInReply reply, std::string type) {
    reply.content_type = std::move(type);
    return reply;
  }
  log::ScopedCapture capture_;
  HttpStandIn server_;
  // Opened before the server stops, which waits for the replies it holds.
  Gate gate_;
};

TEST_F(StreamingProbe, SendsOneSmallStreamingRequest) {
  server_.on("POST", "/v1/chat/completions", StandInReply::streamed({"data: {}\n\n"}));
  EXPECT_TRUE(probe(config::kStreamingProbeLimit, TokenParam::kMaxTokens));
  ASSERT_EQ(server_.requests().size(), 1U);
  const RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.body,
            R"({"model":"m","messages":[{"role":"user","content":"Say hi"}],"max_tokens":512,"stream":true})");
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-stream");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(StreamingProbe, DecidesOnTheContentTypeAndTheFirstLines) {
  struct Case {
    std::string name;
    StandInReply reply;
    bool streams;
  };
  const std::vector<Case> cases = {
      {"event stream without data", StandInReply::streamed({"\n"}), true},
      {"data line under another type", with_type(StandInReply::text("data: {\"x\":1}\n"), "application/json"), true},
      {"indented data line", StandInReply::json(" \t data: {}\r\n"), true},
      {"data line in a later chunk", StandInReply::streamed({"{\"a\":", "1}\ndata: x"}, 0ms, "application/json"), true},
      {"plain completion", StandInReply::json(R"({"choices":[{"message":{"content":"hi"}}]})"), false},
      {"unauthorised", StandInReply::json("{}", 401), false},
  };
  for (const Case& c : cases) {
    HttpStandIn server;
    server.on("POST", "/v1/chat/completions", c.reply);
    auto ran = runtime::block_on(config::test_sse_streaming_support(
        std::nullopt, server.base_url() + "/v1/chat/completions", "k", "m",
        TokenParam::kMaxCompletionTokens));
    ASSERT_TRUE(ran) << c.name;
    EXPECT_EQ(*ran, c.streams) << c.name;
  }
  EXPECT_TRUE(capture_.contains(
      log::Level::info, "❌ SSE streaming not supported (content-type: application/json, body "
                        "starts with: {\"choices\":[{\"message\":{\"content\":\"hi\"}}]})"));
  EXPECT_TRUE(capture_.contains(log::Level::warn, "📡 SSE streaming test failed (HTTP 401 Unauthorized)"));
}

TEST_F(StreamingProbe, ReadingStopsPastFourKilobytesWithoutAnEvent) {
  // The rest of the body waits for the gate, so only a probe that stops reading answers now. (A
  // type the stand-in does not compress, since compressing would hold back the first chunk.)
  StandInReply reply = StandInReply::streamed({std::string(4096, 'x'), "\ndata: late\n"}, 0ms,
                                              "application/octet-stream");
  reply.before_chunk = gate_.before(1);
  server_.on("POST", "/v1/chat/completions", reply);
  EXPECT_FALSE(probe(5s));
  EXPECT_TRUE(capture_.contains(log::Level::info,
                                "❌ SSE streaming not supported (content-type: "
                                "application/octet-stream, body starts with: " +
                                    std::string(50, 'x') + ")"));
}

TEST_F(StreamingProbe, ASilentEventStreamEndsAtTwelveSeconds) {
  StandInReply reply = StandInReply::streamed({": opened\n", "data: late\n"});
  reply.before_chunk = gate_.before(1);
  server_.on("POST", "/v1/chat/completions", reply);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 11500ms);
  EXPECT_LT(took, 20s);
  EXPECT_TRUE(capture_.contains(log::Level::warn,
                                "📡 SSE streaming test failed (read error): SSE stream error: "));
}

// A body that breaks off after the head, before any event, is a read error.
TEST_F(StreamingProbe, ABodyThatBreaksOffIsAReadError) {
  server_.on("POST", "/v1/chat/completions",
             StandInReply::broken_off(R"({"choices":[{"message":{"content":"hi"}}]})", 4));
  EXPECT_FALSE(probe(5s));
  EXPECT_TRUE(capture_.contains(
      log::Level::warn,
      "📡 SSE streaming test failed (read error): SSE stream error: transfer failed ("));
}

TEST_F(StreamingProbe, AKeyIsNotSentOverPlainHttpToAnotherMachine) {
  auto ran = runtime::block_on(config::test_sse_streaming_support(
      std::nullopt, "http://192.0.2.1/v1/chat/completions", "k", "m",
      TokenParam::kMaxCompletionTokens));
  ASSERT_TRUE(ran);
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(capture_.contains(log::Level::warn,
                                "📡 SSE streaming test failed (network error): refusing to send "
                                "the key over plain HTTP to http://192.0.2.1/v1/chat/completions"));
}

}  // namespace
}  // namespace murmurpad::testing
