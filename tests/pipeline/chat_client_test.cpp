// The pipeline's chat requests reach the polishing client: the request's parts and schema as the
// chat body carries them, the reply's timings, and the dictation's own cancel.
#include "pipeline/chat_client.hpp"

#include <gtest/gtest.h>

#include "core/pipeline_cancel.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

using testing::HttpStandIn;
using testing::StandInReply;

ChatRequest editing_request(const HttpStandIn& server, const core::SessionId& session) {
  ChatRequest chat;
  chat.api_key = "sk-edit-0123456789";
  chat.endpoint = server.base_url() + "/v1/chat/completions";
  chat.model = "m";
  chat.system_prompt = "Edit.";
  chat.user_parts.push_back(ChatContentPart{"### Content\nabc", std::nullopt});
  chat.user_parts.push_back(ChatContentPart{"", std::string("data:image/png;base64,AA==")});
  // The protocol picks the shape of the body: kJsonSchema leads to the response_format block and
  // kMaxTokens to the field named max_tokens, both checked below.
  polish::SchemaProtocol schema;
  schema.response_protocol = polish::ResponseProtocol::kJsonSchema;
  schema.token_param = polish::TokenParam::kMaxTokens;
  chat.schema = schema;
  chat.instruction = true;
  chat.streaming = true;
  chat.session_id = session;
  return chat;
}

TEST(PipelineChatClient, RequestsGoThroughThePolishingClient) {
  testing::TempHome home;
  HttpStandIn server;
  // One delta carries the whole structured answer, then the end marker follows. The content is
  // itself JSON text, so its quotes are escaped once for JSON and again for C++.
  server.on("POST", "/v1/chat/completions",
            StandInReply::streamed({"data: {\"choices\":[{\"delta\":{\"content\":"
                                    "\"{\\\"result_text\\\":\\\"ABC\\\",\\\"output_mode\\\":"
                                    "\\\"answer\\\"}\"}}]}\n",
                                    "data: [DONE]\n"}));
  const core::SessionId session = "7b0c1e52-0000-4000-8000-0000000000a1";
  // Cancel marks are kept by session id and not in the request, so the id is cleared before the
  // send.
  core::reset_pipeline_cancel(session);
  const Result<ChatReply> reply =
      murmurpad::testing::run_on_runtime(send_chat_request(editing_request(server, session)));
  ASSERT_TRUE(reply) << reply.error();
  // The text is the value of result_text, not the raw JSON content; the other fields are reached
  // through parsed.
  EXPECT_EQ(reply->text, "ABC");
  ASSERT_TRUE(reply->parsed);
  EXPECT_EQ((*reply->parsed)["output_mode"], "answer");
  EXPECT_TRUE(reply->timings.first_token_ms);
  EXPECT_TRUE(reply->timings.streaming_ms);
  // No reasoning was streamed, so there is no thinking time to report, although the other two
  // timings are set.
  EXPECT_FALSE(reply->timings.thinking_ms);

  // The user turn is the last message, and its parts keep the order in which they were pushed.
  const nlohmann::json body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["messages"].back(),
            nlohmann::json::parse(R"({"role":"user","content":[
              {"type":"text","text":"### Content\nabc"},
              {"type":"image_url","image_url":{"url":"data:image/png;base64,AA=="}}]})"));
  EXPECT_EQ(body["max_tokens"], 2048);
  EXPECT_TRUE(body["response_format"]["json_schema"]["schema"]["properties"].contains("output_mode"));
}

TEST(PipelineChatClient, OnlyTheRequestsOwnSessionCancelsIt) {
  testing::TempHome home;
  HttpStandIn server;
  server.on("POST", "/v1/chat/completions",
            StandInReply::json(R"({"choices":[{"message":{"content":"fine"}}]})"));
  const core::SessionId mine = "7b0c1e52-0000-4000-8000-0000000000a2";
  const core::SessionId other = "7b0c1e52-0000-4000-8000-0000000000a3";
  core::reset_pipeline_cancel(mine);
  // The foreign cancel is already in force when the request goes out, so a mark shared by all
  // sessions would fail the first send.
  core::request_hard_cancel(other);
  ChatRequest chat = editing_request(server, mine);
  // The scripted reply is a single JSON body, not an event stream.
  chat.streaming = false;
  const Result<ChatReply> sent = murmurpad::testing::run_on_runtime(send_chat_request(chat));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->text, "fine");

  core::request_hard_cancel(mine);
  const Result<ChatReply> cancelled = murmurpad::testing::run_on_runtime(send_chat_request(chat));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "AI polishing request failed: Operation cancelled by user");
  // The one request is the first send; the cancelled one never reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace murmurpad::pipeline
