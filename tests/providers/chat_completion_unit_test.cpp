/*
 * Checks the chat-completion, transcription-reply, audio-redaction and prompt helpers without any
 * network: the tests build their input in memory, call the free functions and compare the results.
 * Requests are compared as compact JSON text, so member order and left-out members count as much
 * as the values. Replies are checked for the text they yield and for the error given when they
 * hold none. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "providers/audio_redaction.hpp"
#include "providers/chat_completion.hpp"
#include "providers/mistral_chat.hpp"

namespace murmurpad::providers {
namespace {

using Json = nlohmann::json;

TEST(ChatCompletionRequest, WritesMembersInOrderAndLeavesUnsetOnesOut) {
  ChatCompletionRequest request;
  request.model = "m";
  request.messages.push_back(ChatMessage{"system", std::string("be brief")});
  std::vector<ChatContentPart> parts;
  parts.emplace_back(ChatImageUrlPart{ChatImageUrl{"https://x/i.png", "low"}});
  parts.emplace_back(ChatTextPart{"t"});
  request.messages.push_back(ChatMessage{"user", std::move(parts)});
  // The float is written in its own shortest form; widened to double first, 0.7F would print as
  // 0.699999988079071.
  request.temperature = 0.7F;
  request.max_completion_tokens = 5;
  request.stream = true;
  request.stream_options = ChatStreamOptions{true};
  EXPECT_EQ(json::to_compact(chat_completion_json(request)),
            R"({"model":"m","messages":[{"role":"system","content":"be brief"},)"
            R"({"role":"user","content":[{"type":"image_url","image_url":{"url":"https://x/i.png",)"
            R"("detail":"low"}},{"type":"text","text":"t"}]}],"temperature":0.7,)"
            R"("max_completion_tokens":5,"stream":true,"stream_options":{"include_usage":true}})");

  EXPECT_EQ(json::to_compact(stream_options_json({})), "{}");
  ChatCompletionRequest odd;
  // JSON has no infinity, so a temperature that is set but not finite becomes null, while an unset
  // one leaves no member at all.
  odd.temperature = std::numeric_limits<float>::infinity();
  EXPECT_EQ(json::to_compact(chat_completion_json(odd)),
            R"({"model":"","messages":[],"temperature":null})");
}

TEST(ChatCompletionRequest, AttachesTheBodyAsJsonUnlessATypeIsSet) {
  net::HttpRequest plain("POST", "https://x");
  serialize_chat_completion_request(plain, ChatCompletionRequest{});
  EXPECT_EQ(plain.headers.get("content-type"), "application/json");
  EXPECT_EQ(plain.body, R"({"model":"","messages":[]})");
  net::HttpRequest typed("POST", "https://x");
  // Set in mixed case and read back in lower case: header names match whatever their case, so the
  // default type must give way to this one.
  typed.headers.set("Content-Type", "application/vnd+json");
  serialize_chat_completion_request(typed, ChatCompletionRequest{});
  EXPECT_EQ(typed.headers.get("content-type"), "application/vnd+json");
}

TEST(ChatCompletionReply, TheAnswerTextAndEveryShapeThatHasNone) {
  EXPECT_EQ(extract_chat_completion_text(
                Json::parse(R"({"choices":[{"message":{"content":" \n words \n"}}]})")),
            "words");
  EXPECT_EQ(extract_chat_completion_text(
                Json::parse(R"({"choices":[{"message":{"content":{"text":" t "}}}]})")),
            "t");
  // An object without a text member has an error of its own, apart from the one for the unexpected
  // shapes below.
  EXPECT_EQ(extract_chat_completion_text(
                Json::parse(R"({"choices":[{"message":{"content":{"value":1}}}]})"))
                .error(),
            "在内容对象中未找到文本");
  // An array of parts is refused even when it holds a text part; content has to be a string or an
  // object. The last shape has no object at its root and must still end in an error, not an
  // exception.
  for (const char* shape :
       {R"({"choices":[]})", R"({})", R"({"choices":[{}]})", R"({"choices":[{"message":{}}]})",
        R"({"choices":[{"message":{"content":null}}]})",
        R"({"choices":[{"message":{"content":[{"type":"text","text":"x"}]}}]})", "[1]"}) {
    EXPECT_EQ(extract_chat_completion_text(Json::parse(shape)).error(),
              "聊天补全返回了意外的响应格式")
        << shape;
  }
}

TEST(TranscriptionReply, OneTextMemberAndNothingAfterIt) {
  // Unlike the chat answer, a transcript keeps its outer spaces, and an empty text is a success.
  EXPECT_EQ(parse_transcription_response(R"({"x":1,"text":" hi "})")->text, " hi ");
  EXPECT_EQ(parse_transcription_response(R"({"text":""})")->text, "");
  for (const char* bad : {R"({"text":"a","text":"b"})", R"({"text":"a"} x)", R"({"text":1})",
                          R"({})", "not json", "[]"}) {
    EXPECT_FALSE(parse_transcription_response(bad)) << bad;
  }
}

TEST(AudioRedaction, ThePayloadIsShortenedPastAHundredCharacters) {
  const auto request = [](const std::string& payload) {
    return R"({"content":[{"type":"input_audio","input_audio":"data:audio/wav;base64,)" + payload +
           R"("},{"type":"text"}]})";
  };
  const std::string hundred(100, 'A');
  // At exactly 100 characters the payload stays whole, yet the member is still rewritten: the
  // input has no space after the colon, the output has one.
  EXPECT_EQ(redact_audio_data_url(request(hundred)),
            R"({"content":[{"type":"input_audio","input_audio": "data:audio/wav;base64,)" +
                hundred + R"("},{"type":"text"}]})");
  // 20 + 61 + 20 = 101 characters, one past the limit: the outer 20 on each side stay and the 61
  // between them become three dots.
  const std::string long_payload =
      std::string(20, 'a') + std::string(61, 'm') + std::string(20, 'z');
  EXPECT_EQ(redact_audio_data_url(request(long_payload)),
            R"({"content":[{"type":"input_audio","input_audio": "data:audio/wav;base64,)" +
                std::string(20, 'a') + "..." + std::string(20, 'z') + R"("},{"type":"text"}]})");
  EXPECT_EQ(redact_audio_data_url("no audio here"), "no audio here");
  // A data URL the pattern cannot match keeps nothing of its payload.
  const std::string odd = R"({"input_audio" : "data:audio/wav;base64,SECRETPAYLOAD"})";
  // The space before the colon keeps the pattern from matching, so everything after "base64,"
  // goes, the closing quote and brace included.
  EXPECT_EQ(redact_audio_data_url(odd), R"({"input_audio" : "data:audio/wav;base64,...)");
}

TEST(MistralChatPrompt, LanguageAndTermsFollowTheBaseSentence) {
  const std::string base = "Please transcribe this audio accurately with proper punctuation.";
  EXPECT_EQ(build_mistral_chat_prompt("auto", " \n \n"), base);
  // Terms are split at line ends and trimmed, which also removes the \r, and blank lines are
  // dropped before the rest is joined with commas.
  EXPECT_EQ(build_mistral_chat_prompt("de", "Kubernetes\r\n  gRPC  \n\nProtobuf"),
            base +
                " Transcribe in German.\n\nPay attention to these technical terms: "
                "Kubernetes, gRPC, Protobuf");
  // The region is ignored when the language is named; a code without a known name, as on the next
  // line, is put in unchanged.
  EXPECT_EQ(build_mistral_chat_prompt("zh-TW", ""), base + " Transcribe in Chinese.");
  EXPECT_EQ(build_mistral_chat_prompt("nl", ""), base + " Transcribe in nl.");
  EXPECT_EQ(build_mistral_chat_prompt("", ""), base + " Transcribe in .");
}

}  // namespace
}  // namespace murmurpad::providers
