// The editing road of AI editing: the reply forms a chat model answers with, the instruction
// that has nothing to work on, and a model that refuses the selection's image.
#include "pipeline/selection_editing.hpp"

#include <gtest/gtest.h>

#include "commands/front_end_events.hpp"
#include "output/focus_monitor.hpp"
#include "pipeline/final_output.hpp"
#include "support/event_recorder.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

// A reply may be JSON, JSON in a code fence with words round it, or plain text. Mode names are
// matched without regard to case or outer blanks, so " Answer " is Answer. A reply that cannot be
// parsed, or has no text field, is kept whole, blanks included.
TEST(EditingReply, EachReplyFormGivesItsTextAndMode) {
  struct Case {
    std::string reply;
    std::string text;
    std::optional<OutputMode> mode;
  };
  const std::vector<Case> cases = {
      {R"({"result_text": "Fixed.", "output_mode": "edit"})", "Fixed.", OutputMode::Edit},
      {"Sure:\n```json\n{\"result_text\": \"Hi all\", \"mode\": \" Answer \"}\n```\nDone", "Hi all",
       OutputMode::Answer},
      {"{not json at all", "{not json at all", std::nullopt},
      {R"({"response": "ok", "outputMode": "insert"})", "ok", std::nullopt},
      {R"({"output_mode": "notice"})", R"({"output_mode": "notice"})", OutputMode::Info},
      {"  plain words  ", "  plain words  ", std::nullopt},
  };
  for (const Case& c : cases) {
    const EditingReply reply = parse_ai_editing_reply(c.reply);
    EXPECT_EQ(reply.text, c.text) << c.reply;
    EXPECT_EQ(reply.mode, c.mode) << c.reply;
  }
  // When the caller passes structured output, it wins over the raw reply text. The names "text"
  // and "mode" are understood as well, and "respond" means Answer.
  const EditingReply structured =
      parse_ai_editing_reply("raw", nlohmann::json{{"text", "from schema"}, {"mode", "respond"}});
  EXPECT_EQ(structured.text, "from schema");
  EXPECT_EQ(structured.mode, OutputMode::Answer);
}

TEST(EditingReply, ThePromptAsksForAModeOnlyForAnInstruction) {
  // The exact sizes pin the wording of both prompts: a change that alters a prompt's length fails
  // here, and the number then has to be updated on purpose.
  EXPECT_EQ(selection_editing_prompt(false).size(), 1243u);
  EXPECT_EQ(selection_editing_prompt(true).size(), 1476u);
  EXPECT_EQ(selection_editing_prompt(false).find("output_mode"), std::string::npos);
}

// The chat hook takes the place of the network. A test sets the reply or the refusal, calls
// edit(), and then looks at both the result and the recorded requests.
class EditingRoad : public ::testing::Test {
 protected:
  EditingRoad() {
    state.hooks.state = core::create_app_state(nullptr);
    // The key goes into the state created on the line before. In the reverse order the new state
    // would replace the one holding it.
    state.hooks.state.groq_api_key->set("gsk_test_key_0123456789");
    state.hooks.chat_completion =
        [this](ChatRequest request) -> asio::awaitable<Result<ChatReply>> {
      // The request is recorded before a refusal is considered, so failed calls are counted too.
      requests.push_back(request);
      if (refusal) co_return fail(*refusal);
      ChatReply answer;
      answer.text = reply;
      co_return answer;
    };
  }
  // Takes the input by value, so a test can send the same input again after changing the model's
  // answer.
  AiEditingResult edit(AiEditingInput input) {
    return murmurpad::testing::run_on_runtime(apply_ai_editing(std::move(input), state));
  }

  murmurpad::testing::TempHome home;
  ResultProcessorState state;
  std::vector<ChatRequest> requests;
  std::string reply;
  std::optional<std::string> refusal;
};

TEST_F(EditingRoad, AnInstructionWithNothingToWorkOnIsAnsweredInTheBubble) {
  reply = "Forty-two.";
  AiEditingInput input;
  // The instruction is trimmed before it is sent. With no selection the Content section stays in
  // the request but is empty.
  input.text = " what is six times seven ";
  input.execute_instruction = true;
  input.session_id = "5a1d6f2e-8b3c-4d9e-a7f6-0b1c2d3e4f50";
  const AiEditingResult result = edit(input);
  EXPECT_EQ(result.final_text, "Forty-two.");
  // The plain reply names no mode. Having nothing to edit makes it an answer, whereas the selected
  // word in the next test makes the result an edit.
  EXPECT_EQ(result.output_mode, OutputMode::Answer);
  EXPECT_TRUE(result.ai_stage);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].user_text, "### Content\n\n\n### Instruction\nwhat is six times seven");
  EXPECT_TRUE(requests[0].instruction);
}

TEST_F(EditingRoad, ASelectedWordIsRewrittenAndAFailureKeepsTheSelection) {
  AiEditingInput input;
  input.text = "make it plural";
  // The blanks round the word are dropped both in the request and in the text kept after a
  // failure.
  input.selection = output::SelectionContext{std::string("  cat "), std::nullopt};
  input.execute_instruction = true;
  reply = R"({"result_text": "cats"})";
  AiEditingResult result = edit(input);
  EXPECT_EQ(result.final_text, "cats");
  EXPECT_EQ(result.output_mode, OutputMode::Edit);
  EXPECT_EQ(requests.back().user_text, "### Content\ncat\n\n### Instruction\nmake it plural");

  // The instruction is never typed as if it were dictation.
  refusal = "503 Service Unavailable";
  result = edit(input);
  // After the refusal the result is the trimmed selection, not the spoken "make it plural", and
  // ai_stage is false because no model output was used.
  EXPECT_EQ(result.final_text, "cat");
  EXPECT_FALSE(result.ai_stage);
}

TEST_F(EditingRoad, AnImageTheModelRefusesBecomesANoticeAndNothingIsTyped) {
  // The failure text itself says that images are not supported, and this is what the notice
  // reports, in contrast to the 503 above, which falls back to the selection.
  refusal = "AI request failed (400 Bad Request): image_url is not supported by this model";
  AiEditingInput input;
  input.text = "describe this";
  input.model = "whisper-large-v3";
  input.selection = output::SelectionContext{std::nullopt, output::PngData{0x89, 'P', 'N', 'G'}};
  input.session_id = "0c9b8a7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d";
  const AiEditingResult result = edit(input);
  EXPECT_TRUE(result.notice_shown);
  EXPECT_EQ(result.output_mode, OutputMode::Info);
  // One request shows that the refused call is not repeated without the image.
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].user_parts.size(), 3u);
  // The image is the middle one of three parts. Its four bytes 89 50 4E 47 encode to "iVBO" for
  // the first three and "Rw==" for the last.
  EXPECT_EQ(requests[0].user_parts[1].image_url, "data:image/png;base64,iVBORw==");
  // The notice is also stored as pending output, with its own reason, so it can be told apart from
  // text that lost its target.
  const auto pending = output::read_pending_output();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->reason, output::FocusBlockReason::ImageNotSupported);
  EXPECT_EQ(pending->text, "❌ whisper-large-v3 不支持图片输入");
}

TEST_F(EditingRoad, ABlankSelectionWithoutAnInstructionTakesTheRegularRoad) {
  reply = "unused";
  AiEditingInput input;
  input.text = "hello there";
  // A selection of blanks counts as none. Without an instruction the text is then handled as
  // ordinary dictation, with a prompt other than the editing one and no content sections round it.
  input.selection = output::SelectionContext{std::string("   "), std::nullopt};
  const AiEditingResult result = edit(input);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].user_parts.empty());
  EXPECT_EQ(requests[0].user_text, "hello there");
  EXPECT_NE(requests[0].system_prompt, selection_editing_prompt(false));
  EXPECT_EQ(result.output_mode, OutputMode::Edit);
}

TEST_F(EditingRoad, AnAnswerIsShownInTheBubbleAndNothingIsTyped) {
  murmurpad::testing::EventRecorder events;
  // Events arrive as a name and JSON text. The payload is parsed here so that single fields can be
  // checked below.
  commands::set_event_sink([&](std::string_view name, std::string_view payload) {
    events.record(name, nlohmann::ordered_json::parse(payload));
  });
  std::vector<std::string> bubbles;
  state.hooks.app_available = true;
  state.hooks.show_clickable_bubble = [&](core::SessionId, std::string text,
                                          std::string reason) -> Result<> {
    bubbles.push_back(reason + ": " + text);
    return {};
  };
  bool enter_asked = false;
  // The hook would answer yes, so the flag shows that the mark is not even asked for when the
  // output is an answer.
  state.hooks.take_enter_after_output_mark = [&](const core::SessionId&) {
    enter_asked = true;
    return true;
  };
  // The finished output is filled in by hand, so this test covers the output stage alone and needs
  // no model reply.
  FinalOutput out;
  out.editing.output_mode = OutputMode::Answer;
  out.job.meta.session_id = "7e6d5c4b-3a29-4817-a6f5-e4d3c2b1a098";
  out.final_text = "Forty-two.";
  const FinalOutputReport report =
      murmurpad::testing::run_on_runtime(output_final_text(std::move(out), state));
  EXPECT_FALSE(report.typed);
  EXPECT_EQ(report.typing_ms, 0u);
  EXPECT_EQ(bubbles, (std::vector<std::string>{"answer: Forty-two."}));
  EXPECT_FALSE(enter_asked);
  // The answer leaves no pending output, unlike the image notice above. The completion event is
  // still sent once, so the front end learns the text although nothing was typed.
  EXPECT_FALSE(output::has_pending_output());
  ASSERT_EQ(events.named("transcription_complete").size(), 1u);
  EXPECT_EQ(events.named("transcription_complete")[0].payload["text"], "Forty-two.");
}

}  // namespace
}  // namespace murmurpad::pipeline
