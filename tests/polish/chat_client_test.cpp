/*
 * Runs the chat completion client against a local HTTP server and checks the request it sends, how
 * it reads whole and streamed replies, which refusals it adapts to and retries, and how it ends on
 * time-outs and cancels. The call runs as a task on the shared runtime while the test thread waits
 * for its handle. Time-outs and retry waits follow a fake clock that the tests move by hand, while
 * the network runs in real time. Short real pauses therefore let bytes arrive before the clock is
 * moved or the call is cancelled.
 */
#include "polish/chat_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "chat_reply.hpp"
#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::polish {
namespace {

using namespace std::chrono_literals;
using testing::HttpStandIn;
using testing::RecordedRequest;
using testing::StandInReply;

constexpr std::string_view kPath = "/v1/chat/completions";

// A request aimed at the local server; what is not set here keeps its default, so a test changes
// only the fields it is about.
AiPolishingRequest plain_request(const HttpStandIn& server) {
  AiPolishingRequest request;
  request.api_key = "sk-test-0123456789";
  request.endpoint = server.base_url() + std::string(kPath);
  request.model = "gpt-test";
  request.system_prompt = "Polish it.";
  request.text = "hello there";
  request.temperature = 0.7F;
  return request;
}

// A call on the runtime with its own cancel flag and fake clock, so the test can move time and
// cancel while the call waits.
struct RunningCall {
  runtime::FakeClock clock;
  // Atomic because the call reads it on the runtime while the test thread sets it.
  std::atomic<bool> cancel{false};
  std::optional<runtime::JoinHandle<Result<AiPolishingResponse>>> handle;

  // The options point at this object's clock and flag, so the object must stay in place and
  // outlive the task: wait() has to come before it goes out of scope.
  void start(AiPolishingRequest request) {
    ChatCallOptions options;
    options.clock = &clock;
    options.cancel_requested = [this] { return cancel.load(); };
    handle.emplace(runtime::spawn(runtime::global().executor(),
                                  call_ai_polishing_api(std::move(request), std::move(options))));
  }
  // There are two layers of failure: the join fails if the task itself broke down, while the inner
  // Result holds the call's own outcome. That outcome is moved out, so this is meant to be called
  // once.
  Result<AiPolishingResponse> wait() {
    auto joined = handle->wait();
    EXPECT_TRUE(joined);
    return joined ? std::move(*joined) : fail(std::string("task failed"));
  }
};

// For calls in which no time has to pass. Nothing moves the fake clock here, so a call that waited
// for a retry would never return.
Result<AiPolishingResponse> call(AiPolishingRequest request) {
  RunningCall running;
  running.start(std::move(request));
  return running.wait();
}

// Keeps the order of the log. A message that matches two prefixes would be listed twice, so the
// prefixes must not overlap.
std::vector<std::string> lines_starting(const log::ScopedCapture& capture,
                                        std::vector<std::string_view> prefixes) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    for (std::string_view prefix : prefixes) {
      if (record.message.starts_with(prefix)) lines.push_back(record.message);
    }
  }
  return lines;
}

TEST(ChatClientRequest, GoldenBodyAndHeaders) {
  testing::TempHome home;
  HttpStandIn server;
  server.on(
      "POST", std::string(kPath),
      StandInReply::json(chat_reply(R"({"result_text":"Hello there.","output_mode":"edit"})")));
  AiPolishingRequest request = plain_request(server);
  // Entries are trimmed and blank ones dropped, so only "first dictation" reaches the body.
  request.previous_transcriptions = {" first dictation ", "   "};
  request.window_context = PolishingWindowContext{"Mail", "Inbox", std::string("To")};
  // The four bytes 89 50 4E 47 become "iVBORw==" in the data URL below. The hex escape stops after
  // 89 because P is not a hex digit.
  request.selection = PolishingSelection{std::nullopt, std::string("\x89PNG")};
  request.vocabulary = "  Claude Code  ";
  request.schema_mode = ResponseProtocol::kJsonSchema;
  request.token_param = TokenParam::kMaxOutputTokens;
  // Unlike the vocabulary and the earlier dictations, the text to polish keeps its leading spaces.
  request.text = "  hello there";

  const auto reply = call(std::move(request));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->text, "Hello there.");
  ASSERT_TRUE(reply->reply_json);
  EXPECT_EQ((*reply->reply_json)["output_mode"], "edit");
  // The time of the first content is measured only for streamed replies.
  EXPECT_FALSE(reply->first_content_ms);

  ASSERT_EQ(server.requests().size(), 1u);
  const std::vector<RecordedRequest> requests = server.requests();
  const RecordedRequest& sent = requests.at(0);
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test-0123456789");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Compared byte for byte, so the order of keys and messages matters too. Each piece of context
  // is a user message followed by an assistant acknowledgement, except the image, which has none,
  // and the text to polish comes last. The float 0.7F must be written as 0.7 and not as its wider
  // double value, 0.699999988.
  EXPECT_EQ(
      sent.body,
      R"({"model":"gpt-test","messages":[)"
      R"({"role":"system","content":"Polish it."},)"
      R"({"role":"user","content":"Current context:\nApplication: Mail\nWindow: Inbox\nInput field: To"},)"
      R"({"role":"assistant","content":"Understood. I will use this context to intelligently format identifiers and adapt my output style accordingly."},)"
      R"({"role":"user","content":"Previous transcription context (do not repeat in final response):\nfirst dictation"},)"
      R"({"role":"assistant","content":"我已经了解到之前的 context，不会在接下来的任务中打印之前的输入"},)"
      R"({"role":"user","content":[{"type":"text","text":"Selection context image (use to guide polishing, do not repeat in final response)."},{"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}}]},)"
      R"({"role":"user","content":"custom vocabulary:\nClaude Code"},)"
      R"({"role":"assistant","content":"Acknowledged. I will reference the custom vocabulary without repeating it unless needed."},)"
      R"({"role":"user","content":"  hello there"}],)"
      R"("temperature":0.7,)"
      R"("response_format":{"type":"json_schema","json_schema":{"name":"polishing_result","schema":{"type":"object","properties":{"result_text":{"type":"string","description":"The polished transcription text."}},"required":["result_text"],"additionalProperties":false}}},)"
      R"("max_output_tokens":2048,"stream":false})");
}

TEST(ChatClientRequest, StreamingAndModelVariants) {
  testing::TempHome home;
  HttpStandIn server;
  // The think block and the surrounding spaces are removed, which leaves "Fine.".
  server.on("POST", std::string(kPath),
            StandInReply::json(chat_reply("<think>hm</think>  Fine.  ")));
  AiPolishingRequest request = plain_request(server);
  // The name is trimmed, put in lower case and cut at ":Thinking" before it is sent.
  request.model = " Gemini-2.5-Flash:Thinking ";
  request.token_param = TokenParam::kMaxTokens;
  const auto reply = call(std::move(request));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->text, "Fine.");
  const nlohmann::json body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["model"], "gemini-2.5-flash");
  EXPECT_EQ(body["reasoning_effort"], "low");
  EXPECT_EQ(body["max_tokens"], 2048);
  // The limit is sent under the one field name that token_param chose; stream_options belongs to
  // streamed requests only.
  EXPECT_FALSE(body.contains("max_completion_tokens"));
  EXPECT_FALSE(body.contains("stream_options"));
}

TEST(ChatClientReply, StructuredRepliesAndFences) {
  testing::TempHome home;
  struct Case {
    ResponseProtocol mode;
    std::string content;
    std::string text;
    // Whether reply_json is set, which is independent of whether the text came out of the JSON.
    bool parsed;
  };
  // With a JSON mode the text is taken from "result_text" or "response", even out of a fence with
  // words before it. Content that is not JSON is used trimmed, and JSON whose "result_text" is no
  // string is used whole but still counts as parsed. Without a JSON mode a fence is kept as it is,
  // and a think block that never closes swallows the rest.
  const std::vector<Case> cases = {
      {ResponseProtocol::kJsonSchema, R"({"result_text":"Hi","output_mode":"answer"})", "Hi", true},
      {ResponseProtocol::kJsonSchema, "  just words ", "just words", false},
      {ResponseProtocol::kJsonSchema, R"({"result_text": 5})", R"({"result_text": 5})", true},
      {ResponseProtocol::kJsonObject, "Sure:\n```json\n{\"response\":\"Yo\"}\n```", "Yo", true},
      {ResponseProtocol::kNone, "```\nkept\n```", "```\nkept\n```", false},
      {ResponseProtocol::kNone, "<think>never closed", "", false},
  };
  for (const Case& c : cases) {
    HttpStandIn server;
    server.on("POST", std::string(kPath), StandInReply::json(chat_reply(c.content)));
    AiPolishingRequest request = plain_request(server);
    request.schema_mode = c.mode;
    const auto reply = call(std::move(request));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->text, c.text) << c.content;
    EXPECT_EQ(reply->reply_json.has_value(), c.parsed) << c.content;
  }
}

TEST(ChatClientReply, StreamedInOneByteChunks) {
  testing::TempHome home;
  HttpStandIn server;
  const std::string events =
      "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\r\n\r\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"Grüße, \"}}]}\r\n\r\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"世界\"}}]}\r\n\r\n"
      "data: [DONE]\r\n\r\n";
  std::vector<std::string> chunks;
  // One chunk per byte splits each CRLF and each multi-byte character ("ü" has two bytes, "世"
  // three), so the reader must join bytes into lines before it passes text on.
  for (char c : events) chunks.emplace_back(1, c);
  server.on("POST", std::string(kPath), StandInReply::streamed(chunks));
  AiPolishingRequest request = plain_request(server);
  request.stream = true;
  std::vector<std::string> pieces;
  // Both callbacks append to one list, so the order between reasoning and content is checked as
  // well.
  request.callbacks.on_reasoning = [&pieces](std::string_view p) { pieces.push_back("r:" + std::string(p)); };
  request.callbacks.on_content = [&pieces](std::string_view p) { pieces.push_back("c:" + std::string(p)); };
  const auto reply = call(std::move(request));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->text, "Grüße, 世界");
  // A piece is the whole content of one event, however many chunks it arrived in.
  EXPECT_EQ(pieces, (std::vector<std::string>{"r:r", "c:Grüße, ", "c:世界"}));
  EXPECT_EQ(reply->first_content_ms, 0u);  // the fake clock never moved
  EXPECT_EQ(reply->first_reasoning_ms, 0u);
  const nlohmann::json body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["stream_options"], nlohmann::json({{"include_usage", true}}));
}

// Each row: the refusals the provider sends (with how long each takes on the fake clock), what
// the call ends with, and the retry lines logged.
TEST(ChatClientRetry, RefusalsWithinTheBudgetAreAdaptedAndSentAgain) {
  testing::TempHome home;
  const std::string max_tokens_refusal =
      R"({"error":{"message":"Unsupported parameter: 'max_tokens' is not supported with this model."}})";
  struct Reply {
    // How far the fake clock moves before this reply goes out.
    std::chrono::milliseconds takes;
    int status;
    std::string body;
  };
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    TokenParam token_param = TokenParam::kMaxTokens;
    std::string outcome;  // the text, or the failure after "!"
    std::vector<std::string> lines;
    bool with_image = false;
  };
  const std::string ok = chat_reply("Done.");
  const std::string endpoint_marker = "<endpoint>";
  // Time counts from the start of the call, waits included, and the waits are 500 ms and then 800
  // ms. A second refusal at 100 + 500 + 0 = 600 ms is still retried, one at 100 + 500 + 100 = 700
  // ms is not. The adaptation is logged even when no retry follows. A refusal that names two
  // problems is adapted to both at once. The log counts failed attempts from 0 but announces the
  // first retry as attempt 2.
  const std::vector<Case> cases = {
      {"max_tokens refused at 200 ms",
       {{200ms, 400, max_tokens_refusal}, {0ms, 200, ok}},
       TokenParam::kMaxTokens,
       "Done.",
       {"🔄 [AI POLISHING] Detected max_tokens unsupported, retrying with max_completion_tokens",
        "⏳ [AI_POLISHING_REQUEST] Attempt 0 failed, retrying in 500ms: HTTP 400 Bad Request: " +
            max_tokens_refusal,
        "🔄 [AI POLISHING] Retrying request (attempt 2 of 4)"}},
      {"max_tokens refused at 2 s",
       {{2000ms, 400, max_tokens_refusal}},
       TokenParam::kMaxTokens,
       "!AI polishing request failed: HTTP 400 Bad Request: " + max_tokens_refusal,
       {"🔄 [AI POLISHING] Detected max_tokens unsupported, retrying with max_completion_tokens"}},
      {"unmatched 400",
       {{0ms, 400, "bad input"}},
       TokenParam::kMaxTokens,
       "!AI polishing request failed: HTTP 400 Bad Request: bad input",
       {}},
      {"429",
       {{0ms, 429, "slow down"}},
       TokenParam::kMaxTokens,
       "!AI polishing failed (429 Too Many Requests) [url: <endpoint>]: slow down",
       {}},
      {"500",
       {{0ms, 500, "oops"}},
       TokenParam::kMaxTokens,
       "!AI polishing failed (500 Internal Server Error) [url: <endpoint>]: oops",
       {}},
      {"temperature and json validation, twice within 0.6 s",
       {{100ms, 400, "temperature is not supported; json_validate_failed"},
        {0ms, 400, "Failed to generate JSON"},
        {0ms, 200, ok}},
       TokenParam::kMaxCompletionTokens,
       "Done.",
       {"🔄 [AI POLISHING] Detected temperature unsupported, retrying without temperature",
        "⚠️ [AI POLISHING] JSON validation failed, retrying without response_format",
        "⏳ [AI_POLISHING_REQUEST] Attempt 0 failed, retrying in 500ms: HTTP 400 Bad Request: "
        "temperature is not supported; json_validate_failed",
        "🔄 [AI POLISHING] Retrying request (attempt 2 of 4)",
        "⚠️ [AI POLISHING] JSON validation failed, retrying without response_format",
        "⏳ [AI_POLISHING_REQUEST] Attempt 1 failed, retrying in 800ms: HTTP 400 Bad Request: "
        "Failed to generate JSON",
        "🔄 [AI POLISHING] Retrying request (attempt 3 of 4)"}},
      {"second refusal after 0.6 s",
       {{100ms, 400, "Failed to generate JSON"}, {100ms, 400, "Failed to generate JSON"}},
       TokenParam::kMaxCompletionTokens,
       "!AI polishing request failed: HTTP 400 Bad Request: Failed to generate JSON",
       {"⚠️ [AI POLISHING] JSON validation failed, retrying without response_format",
        "⏳ [AI_POLISHING_REQUEST] Attempt 0 failed, retrying in 500ms: HTTP 400 Bad Request: "
        "Failed to generate JSON",
        "🔄 [AI POLISHING] Retrying request (attempt 2 of 4)",
        "⚠️ [AI POLISHING] JSON validation failed, retrying without response_format"}},
      {"multimodal refusal only logs",
       {{0ms, 400, "image_url is not allowed"}},
       TokenParam::kMaxTokens,
       "!AI polishing request failed: HTTP 400 Bad Request: image_url is not allowed",
       {"⚠️ [AI POLISHING] Multimodal content rejected by model - will notify user"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpStandIn server;
    RunningCall running;
    // Atomic because the handler runs on the server's side while the test thread reads it at the
    // end.
    std::atomic<std::size_t> served{0};
    server.on("POST", std::string(kPath), [&](const RecordedRequest&) {
      // Further requests get the last reply again; the count at the end of the loop then shows
      // that there were too many.
      const Reply& reply = c.replies.at(std::min(served.load(), c.replies.size() - 1));
      ++served;
      // The clock moves before the reply is returned, so the client sees the refusal only after
      // this much time.
      running.clock.advance(reply.takes);
      return StandInReply::json(reply.body, reply.status);
    });
    AiPolishingRequest request = plain_request(server);
    request.schema_mode = ResponseProtocol::kJsonSchema;
    request.token_param = c.token_param;
    if (c.with_image) request.selection = PolishingSelection{std::nullopt, std::string("img")};
    // Created before the call starts, so that its first lines are captured too.
    log::ScopedCapture capture;
    // Passes a copy, because the endpoint is needed again below for the expected text.
    running.start(request);
    // Each retry waits on the fake clock: let exactly its time pass (the waits are whole
    // tenths of a second).
    std::atomic<bool> done{false};
    // The test thread is blocked in wait(), so another thread has to move the clock. It does so
    // only while something sleeps on it, and otherwise pauses for a real millisecond.
    std::thread waits([&] {
      while (!done) {
        if (running.clock.sleepers() > 0) {
          running.clock.advance(100ms);
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
    const auto outcome = running.wait();
    done = true;
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the program.
    waits.join();
    std::string expected = c.outcome;
    // The server's address is known only at run time, so the table holds a marker that is replaced
    // here.
    if (const auto at = expected.find(endpoint_marker); at != std::string::npos) {
      expected.replace(at, endpoint_marker.size(), request.endpoint);
    }
    if (expected.starts_with("!")) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), expected.substr(1));
    } else {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(outcome->text, expected);
    }
    EXPECT_EQ(lines_starting(capture, {"⏳", "🔄", "⚠️"}), c.lines);
    EXPECT_EQ(server.requests().size(), std::min(c.replies.size(), served.load()));
  }
}

TEST(ChatClientRetry, TheRetriedRequestCarriesTheAdaptations) {
  testing::TempHome home;
  HttpStandIn server;
  RunningCall running;
  // The replies are served in order: one refusal that names two parameters, then a success.
  server.on("POST", std::string(kPath),
            std::vector<StandInReply>{
                StandInReply::json("max_tokens not supported; temperature not supported", 400),
                StandInReply::json(chat_reply("ok"))});
  AiPolishingRequest request = plain_request(server);
  request.token_param = TokenParam::kMaxTokens;
  running.start(request);
  // The clock may move only once the call is asleep. Moved earlier, the 500 ms would already be
  // over when the wait began, and the call would sleep on.
  ASSERT_TRUE(running.clock.wait_for_sleepers(1));
  running.clock.advance(500ms);
  ASSERT_TRUE(running.wait());
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  const nlohmann::json first = nlohmann::json::parse(sent[0].body);
  const nlohmann::json second = nlohmann::json::parse(sent[1].body);
  EXPECT_EQ(first["max_tokens"], 2048);
  EXPECT_TRUE(first.contains("temperature"));
  // The limit keeps its value of 2048 and only changes its field name, while the temperature is
  // left out altogether.
  EXPECT_EQ(second["max_completion_tokens"], 2048);
  EXPECT_FALSE(second.contains("max_tokens"));
  EXPECT_FALSE(second.contains("temperature"));
}

TEST(ChatClientLimits, AStalledHeadTimesOutAfter45SecondsWithoutAnotherAttempt) {
  testing::TempHome home;
  HttpStandIn server;
  server.on("POST", std::string(kPath), StandInReply::stalled());
  RunningCall running;
  running.start(plain_request(server));
  // The request must have arrived before the clock moves, so that the call is waiting for the
  // reply's head.
  ASSERT_TRUE(server.wait_for_requests(1));
  running.clock.advance(44s);
  // A real pause gives a time-out that fires too early the chance to show; 44 s must not be
  // enough, and one second more must be.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(running.handle->is_finished());
  running.clock.advance(1s);
  const auto outcome = running.wait();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "AI润色超时(45秒)，请检查网络连接或API服务状态");
  // Giving up must also end the connection, and the count below shows that a time-out is not
  // retried.
  EXPECT_TRUE(server.wait_for_dropped_connections(1));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ChatClientLimits, AStalledBodyFailsWithTheReadersTexts) {
  testing::TempHome home;
  for (const bool stream : {true, false}) {
    SCOPED_TRACE(stream);
    HttpStandIn server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    StandInReply reply = StandInReply::streamed(
        {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", "more"});
    // The first chunk goes out at once and the second is held until the promise is fulfilled, so
    // the body stalls after its head has arrived. The shared future is captured by value because
    // the reply, with this callback in it, is copied.
    reply.before_chunk = [released](std::size_t index) {
      if (index == 1) released.wait();
    };
    server.on("POST", std::string(kPath), reply);
    RunningCall running;
    AiPolishingRequest request = plain_request(server);
    request.stream = stream;
    running.start(request);
    ASSERT_TRUE(server.wait_for_requests(1));
    // Real time for the head and the first chunk to arrive; otherwise the 45 s could run out while
    // the call still waits for the head, which gives a different error.
    std::this_thread::sleep_for(300ms);
    running.clock.advance(45s);
    const auto outcome = running.wait();
    // Lets the held chunk go now that the outcome is known.
    release.set_value();
    ASSERT_FALSE(outcome);
    // The same stall gives two texts: a streamed body fails in the event reader, a whole one while
    // the response is being parsed.
    EXPECT_EQ(outcome.error(), stream ? "SSE stream error: no data received for 45 seconds"
                                      : "Failed to parse AI polishing response: no data received "
                                        "for 45 seconds");
  }
}

TEST(ChatClientCancel, ACancelDuringAStalledHeadOrBodyEndsTheCallAtTheNextCheck) {
  testing::TempHome home;
  for (const bool in_body : {false, true}) {
    SCOPED_TRACE(in_body);
    HttpStandIn server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    if (in_body) {
      // As in the test above, the second chunk is held back so that the cancel meets a body that
      // has begun.
      StandInReply reply = StandInReply::streamed(
          {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", "more"});
      reply.before_chunk = [released](std::size_t index) {
        if (index == 1) released.wait();
      };
      server.on("POST", std::string(kPath), reply);
    } else {
      server.on("POST", std::string(kPath), StandInReply::stalled());
    }
    RunningCall running;
    AiPolishingRequest request = plain_request(server);
    request.stream = true;
    log::ScopedCapture capture;
    running.start(request);
    ASSERT_TRUE(server.wait_for_requests(1));
    std::this_thread::sleep_for(300ms);
    // Shows that the call is really stalled, so that its end can only come from the cancel.
    EXPECT_FALSE(running.handle->is_finished());
    const auto cancelled_at = std::chrono::steady_clock::now();
    running.cancel = true;
    const auto outcome = running.wait();
    // Measured in real time, because the fake clock does not move in this test: the cancel must be
    // noticed without it.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 200ms);
    release.set_value();
    ASSERT_FALSE(outcome);
    // A cancel while the body is read gives the bare message, one before the head is wrapped as a
    // failed request, and each has its own log line.
    if (in_body) {
      EXPECT_EQ(outcome.error(), "Operation cancelled by user");
      EXPECT_TRUE(capture.contains(log::Level::info,
                                   "🛑 [AI POLISHING] SSE streaming cancelled by user"));
      EXPECT_TRUE(server.wait_for_closed_connections(1));
    } else {
      EXPECT_EQ(outcome.error(), "AI polishing request failed: Operation cancelled by user");
      EXPECT_TRUE(capture.contains(log::Level::info,
                                   "[PIPELINE CANCEL] HTTP request cancelled by user"));
      EXPECT_TRUE(server.wait_for_dropped_connections(1));
    }
  }
}

TEST(ChatClientSafety, AKeyTravelsOnlyOverHttpsOrToThisMachine) {
  testing::TempHome home;
  log::ScopedCapture capture;
  HttpStandIn server;
  AiPolishingRequest request = plain_request(server);
  // Names under .invalid are reserved and never resolve, so even the attempt without a key reaches
  // no real host.
  request.endpoint = "http://polish.example.invalid:8080/v1/chat/completions";
  // The request is passed as a copy and used again below without its key.
  const auto refused = call(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Refusing to send the API key to polish.example.invalid without https; use an https "
            "endpoint");
  // The key must appear neither in the error nor in a log line; its first characters are enough to
  // search for.
  EXPECT_EQ(refused.error().find("sk-test"), std::string::npos);
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.message.find("sk-test"), std::string::npos) << record.message;
  }
  // Without a key the same endpoint is tried (and fails to connect).
  request.api_key.clear();
  const auto keyless = call(request);
  ASSERT_FALSE(keyless);
  EXPECT_TRUE(keyless.error().starts_with("AI polishing request failed: Network error: "))
      << keyless.error();
}

}  // namespace
}  // namespace murmurpad::polish
