/*
 * Drives the parser of streamed chat replies with body text in chosen pieces and checks the reply
 * text, the callbacks, the timings and the completion log line. feed() pushes chunks into one
 * parser until push() returns true and then calls take(); if no push finishes the stream, it calls
 * close() instead. recording() gathers both kinds of callback in one list, so their order is
 * compared too. Arrival times are passed in as arguments, which makes the expected milliseconds
 * exact without any waiting.
 */
#include "polish/chat_reply_readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"

namespace murmurpad::polish {
namespace {

using namespace std::chrono_literals;
using SteadyTime = runtime::Clock::SteadyTime;

// Every arrival time is an offset from this point, so a piece pushed at kStart + 120ms must be
// reported as 120.
const SteadyTime kStart{std::chrono::seconds(1000)};

// A recorded stream: CRLF line ends, a comment, an event name, reasoning before content,
// multi-byte characters, and data lines with and without a blank after "data:".
const std::string kRecorded =
    ": keep-alive\r\n"
    "event: message\r\n"
    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"},\"finish_reason\":null}]}\r\n\r\n"
    "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"想一想\",\"reasoning\":\"no\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"你好，\"}}]}\r\n\r\n"
    "data: not json\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":[{\"text\":\"wörld\"},{\"text\":\" 🌍\"}]}}]}\n\n"
    "Data: [DONE]\n\n"
    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"never read\"}}]}\r\n\r\n";

struct FedStream {
  std::vector<std::string> calls;
  // Starts as a failure, so a run that never stored a result cannot pass for a successful one.
  Result<StreamedReply> reply = fail(std::string("not finished"));
};

// The callbacks keep the pointer, so the vector must outlive the parser that holds them. Each
// piece is copied into a string of its own, with a prefix telling reasoning from content.
ReplyCallbacks recording(std::vector<std::string>* calls) {
  ReplyCallbacks callbacks;
  callbacks.on_reasoning = [calls](std::string_view text) {
    calls->push_back("reasoning:" + std::string(text));
  };
  callbacks.on_content = [calls](std::string_view text) {
    calls->push_back("content:" + std::string(text));
  };
  return callbacks;
}

// Feeds the chunks, all arriving 250 ms after the start, then closes the body if the stream did
// not finish by itself (closing at 400 ms).
FedStream feed(const std::vector<std::string>& chunks) {
  // Declared before the parser, whose callbacks write into run.calls, and so destroyed after it.
  FedStream run;
  StreamedReplyParser parser(kStart, recording(&run.calls));
  for (const std::string& chunk : chunks) {
    // True means that the stream has ended by itself; the remaining chunks are then not pushed.
    if (parser.push(chunk, kStart + 250ms)) {
      run.reply = parser.take();
      return run;
    }
  }
  run.reply = parser.close(kStart + 400ms);
  return run;
}

TEST(StreamedReply, EverySplitOfARecordedStreamReadsTheSame) {
  const FedStream whole = feed({kRecorded});
  ASSERT_TRUE(whole.reply) << whole.reply.error();
  // Reasoning stays out of the text, the line that is not JSON is skipped, and the array parts
  // "wörld" and " 🌍" are joined into one piece. "Data: [DONE]" with a capital D does not end the
  // stream; finish_reason "stop" does, before "never read".
  EXPECT_EQ(whole.reply->text, "你好，wörld 🌍");
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"reasoning:想一想", "content:你好，",
                                                   "content:wörld 🌍"}));
  EXPECT_EQ(whole.reply->first_reasoning_ms, 250u);
  EXPECT_EQ(whole.reply->first_content_ms, 250u);
  // The first content and the end of the stream both arrive at 250 ms, hence zero.
  EXPECT_EQ(whole.reply->content_duration_ms, 0u);

  // The cut is a byte offset, so it also falls between CR and LF, inside "data:" and inside
  // multi-byte characters. The parser has to hold back an incomplete line until the rest arrives.
  for (std::size_t cut = 1; cut < kRecorded.size(); ++cut) {
    const FedStream split = feed({kRecorded.substr(0, cut), kRecorded.substr(cut)});
    ASSERT_TRUE(split.reply) << cut;
    EXPECT_EQ(split.reply->text, whole.reply->text) << cut;
    EXPECT_EQ(split.calls, whole.calls) << cut;
    EXPECT_EQ(split.reply->first_reasoning_ms, whole.reply->first_reasoning_ms) << cut;
    EXPECT_EQ(split.reply->content_duration_ms, whole.reply->content_duration_ms) << cut;
  }
  std::vector<std::string> bytes;
  // One chunk per byte, the extreme case: no multi-byte character arrives whole.
  for (char c : kRecorded) bytes.emplace_back(1, c);
  const FedStream bytewise = feed(bytes);
  ASSERT_TRUE(bytewise.reply);
  EXPECT_EQ(bytewise.reply->text, whole.reply->text);
  EXPECT_EQ(bytewise.calls, whole.calls);
}

TEST(StreamedReply, TimingsFollowTheArrivalOfPieces) {
  std::vector<std::string> calls;
  StreamedReplyParser parser(kStart, recording(&calls));
  EXPECT_FALSE(parser.push("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", kStart + 120ms));
  EXPECT_FALSE(parser.push("data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n", kStart + 900ms));
  const Result<StreamedReply> reply = parser.close(kStart + 1500ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "ab");
  EXPECT_FALSE(reply->first_reasoning_ms);
  EXPECT_EQ(reply->first_content_ms, 120u);
  // Counted from the first content to the close, 1500 - 120 = 1380, and not to the last piece,
  // which would give 780.
  EXPECT_EQ(reply->content_duration_ms, 1380u);
}

TEST(StreamedReply, EndConditions) {
  const std::string role = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n";
  const std::string content = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n";
  struct Case {
    std::string body;
    std::string expected;  // the text, or the failure after "!"
    std::string line;      // the completion line logged, when there is one
  };
  // Without content a closed stream fails, but an explicit end, [DONE] or a finish_reason, makes
  // an empty reply valid. A null finish_reason ends nothing, so both pieces count and give "xx".
  // The piece "y" has no line end when the body closes and is dropped, leaving "x".
  const std::vector<Case> cases = {
      {role, "!SSE stream ended without content", ""},
      {role + "data: [DONE]\r\n", "", "✅ [AI POLISHING] SSE stream completed via [DONE] terminator"},
      {role + "Data: [DONE]\n", "!SSE stream ended without content", ""},
      {content + "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n" + content,
       "x", "✅ [AI POLISHING] SSE stream completed via finish_reason: stop"},
      {content + "data: {\"choices\":[{\"delta\":{},\"finish_reason\":null}]}\n" + content, "xx",
       "✅ [AI POLISHING] SSE stream completed (stream closed)"},
      {content + "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}", "x",
       "✅ [AI POLISHING] SSE stream completed (stream closed)"},
      {"data: {\"choices\":[{\"delta\":{\"content\":\"\"},\"finish_reason\":\"length\"}]}\n", "",
       "✅ [AI POLISHING] SSE stream completed via finish_reason: length"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so that a line logged by an earlier case cannot satisfy this
    // one.
    log::ScopedCapture capture;
    const FedStream run = feed({c.body});
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(run.reply) << c.body;
      EXPECT_EQ(run.reply.error(), c.expected.substr(1));
    } else {
      ASSERT_TRUE(run.reply) << c.body;
      EXPECT_EQ(run.reply->text, c.expected) << c.body;
    }
    // An empty line means only that no log line is looked for.
    if (!c.line.empty()) {
      EXPECT_TRUE(capture.contains(log::Level::info, c.line)) << c.body;
    }
  }
}

}  // namespace
}  // namespace murmurpad::polish
