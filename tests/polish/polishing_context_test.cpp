/*
 * Pins down the text that polishing exchanges with a chat model: the context messages and response
 * format that go out, and the cleaning of the reply that comes back. Outgoing values are compared
 * as compact JSON, so key order, escapes and absent fields count as well as wording. On the reply
 * side, separate helpers collect the text from a content value, drop a leading think block and
 * take the body of a fenced block; each is tested on its own with literal input.
 */
#include "polish/polishing_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.hpp"

namespace murmurpad::polish {
namespace {

// The message as the request body writes it, or "none".
std::string written(const std::optional<net::ChatMessage>& message) {
  // Goes through a complete request with this one message, so the test sees the same JSON form
  // that a real request body carries.
  if (!message) return "none";
  net::ChatCompletionRequest request;
  request.messages.push_back(*message);
  return json::to_compact(net::chat_completion_json(request)["messages"][0]);
}

TEST(WindowContextMessage, LinesFollowWhatIsKnown) {
  struct Case {
    PolishingWindowContext context;
    std::string expected;
  };
  // Values are trimmed and a blank one loses its line. A window title equal to the application
  // name is left out, as with "Safari". When nothing remains there is no message at all. In these
  // raw strings \n is the JSON escape, not a line break.
  const std::vector<Case> cases = {
      {{"Safari", "Safari", std::nullopt},
       R"({"role":"user","content":"Current context:\nApplication: Safari"})"},
      {{"  ", "Inbox", std::nullopt}, R"({"role":"user","content":"Current context:\nWindow: Inbox"})"},
      {{" Mail ", " Inbox ", std::string("  ")},
       R"({"role":"user","content":"Current context:\nApplication: Mail\nWindow: Inbox"})"},
      {{"Code", "main.cpp", std::string(" Search ")},
       R"({"role":"user","content":"Current context:\nApplication: Code\nWindow: main.cpp\nInput field: Search"})"},
      {{" ", " ", std::string(" ")}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(build_window_context_message(c.context)), c.expected) << c.expected;
  }
}

TEST(SelectionContextMessage, TextAndPicture) {
  // The doubled backslash gives the two characters \n, as JSON writes a line break, because this
  // text is spliced into expected JSON.
  const std::string head =
      "Selection context (use to guide polishing, do not repeat in final response):\\n";
  EXPECT_EQ(written(build_selection_context_message({std::string("  abc \n"), std::nullopt})),
            R"({"role":"user","content":")" + head + R"(abc"})");
  // Blank text counts as no selection, so no message is built.
  EXPECT_EQ(written(build_selection_context_message({std::string("   "), std::nullopt})), "none");
  EXPECT_EQ(written(build_selection_context_message({std::nullopt, std::nullopt})), "none");
  // "\x89PNG" encodes as iVBORw==.
  EXPECT_EQ(
      written(build_selection_context_message({std::nullopt, std::string("\x89PNG")})),
      R"({"role":"user","content":[{"type":"text","text":"Selection context image (use to guide polishing, do not repeat in final response)."},{"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}}]})");
  // An empty picture adds no image part, but its presence still selects the array form of content,
  // unlike the plain string above.
  EXPECT_EQ(written(build_selection_context_message({std::string("abc"), std::string()})),
            R"({"role":"user","content":[{"type":"text","text":")" + head + R"(abc"}]})");
}

TEST(PolishingResponseFormat, SchemaOffersOutputModeOnlyWhenAsked) {
  // Without a response protocol there is no format, even when the output mode is asked for.
  EXPECT_FALSE(build_polishing_response_format(ResponseProtocol::kNone, true));
  EXPECT_EQ(json::to_compact(*build_polishing_response_format(ResponseProtocol::kJsonObject, false)),
            R"({"type":"json_object"})");
  EXPECT_EQ(
      json::to_compact(*build_polishing_response_format(ResponseProtocol::kJsonSchema, false)),
      R"({"type":"json_schema","json_schema":{"name":"polishing_result","schema":{"type":"object","properties":{"result_text":{"type":"string","description":"The polished transcription text."}},"required":["result_text"],"additionalProperties":false}}})");
  // output_mode is offered but not listed in "required", so a reply may leave it out.
  EXPECT_EQ(
      json::to_compact(*build_polishing_response_format(ResponseProtocol::kJsonSchema, true)),
      R"({"type":"json_schema","json_schema":{"name":"polishing_result","schema":{"type":"object","properties":{"result_text":{"type":"string","description":"The polished transcription text."},"output_mode":{"type":"string","enum":["edit","answer"],"description":"Whether the output should be inserted (edit) or shown as an answer (answer)."}},"required":["result_text"],"additionalProperties":false}}})");
}

TEST(ReplyText, StringsArraysAndOtherValues) {
  // An array is joined in order without separators, and elements that hold no text, such as 5 or
  // null, are skipped. In the third case "text" gives "a" through its "value", the next element
  // gives "b" through "output_text", and the last also falls back to "output_text" because its
  // "text" is a number: "abc". A bare object is not searched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("Hi")", "Hi"},
      {R"(["Hel", {"text": "lo"}, 5])", "Hello"},
      {R"([{"text": {"value": "a"}}, {"output_text": "b"}, {"text": 1, "output_text": "c"}, null])",
       "abc"},
      {R"({"text": "x"})", ""},
      {"null", ""},
      {"3", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(extract_reply_text(nlohmann::json::parse(input)), expected) << input;
  }
}

TEST(ThinkBlock, OnlyALeadingBlockIsRemoved) {
  // The tag may follow blanks, have attributes and use either case. A block that is never closed,
  // even a bare "<think", swallows everything after it, while "  <thin" is too short to be the tag
  // and keeps its blanks. The block ends at the first closing tag, so the second one stays in
  // "b</think>c".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  <THINK id=\"1\">line one\nline two</Think>\n\n  The answer", "The answer"},
      {"<think>still going", ""},
      {"<think", ""},
      {"  <thin", "  <thin"},
      {"Answer first <think>x</think> rest", "Answer first <think>x</think> rest"},
      {"<think>a</think>b</think>c", "b</think>c"},
      {"plain", "plain"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_think_block(input), expected) << input;
  }
}

TEST(FencedBlock, FirstBodyToLastFence) {
  // The rest of the opening fence's line, here "json", is not part of the body, nor is the line
  // break before the closing fence.
  EXPECT_EQ(extract_fenced_block("Here:\n```json\n{\"a\": 1}\n```\nDone."), "{\"a\": 1}");
  // With no line break after the opening fence there is no body to take.
  EXPECT_EQ(extract_fenced_block("```{\"a\": 1}```"), std::nullopt);
  EXPECT_EQ(extract_fenced_block("no fence"), std::nullopt);
  EXPECT_EQ(extract_fenced_block("```\n   \n```"), std::nullopt);
  // The body runs to the last fence, not the next one, so two blocks come back as one text with
  // the fences and prose between them.
  EXPECT_EQ(extract_fenced_block("```\none\n```\ntext\n```js\ntwo\n```"),
            "one\n```\ntext\n```js\ntwo");
}

}  // namespace
}  // namespace murmurpad::polish
