// The regular road under a style: the style's polishing choices (model, prompt, context of its
// scene type, gates) shape the request, its text processing shapes the output, and a failed
// request shows its error with the offered action in the bubble.
#include <gtest/gtest.h>

#include "pipeline/ai_editing.hpp"
#include "pipeline/ai_stage_bubble.hpp"
#include "polish/default_prompts.hpp"
#include "polish/provider_config.hpp"
#include "polish/provider_config_store.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

// Runs the real editing step against hooks that live in memory. A test sets the style, the history
// and either a reply or a refusal, calls run(), and then reads what the hooks wrote down. The
// vectors grow over all runs of one test, so later checks count earlier requests too.
class StylePolishing : public ::testing::Test {
 protected:
  StylePolishing() {
    state.hooks.state = core::create_app_state(nullptr);
    state.hooks.state.groq_api_key->set("gsk_test_key_0123456789");
    state.hooks.resolve_style = [this](const std::optional<core::StyleMode>&,
                                       const FrontWindowRead&) -> std::optional<ResultStyle> {
      // A style is found only when both fields agree, so a test has to set style and style_id
      // together. The mode and the window play no part here.
      if (!style || style->id != style_id) return std::nullopt;
      return style;
    };
    state.hooks.recent_scene_texts = [this](const std::string& scene,
                                            const std::optional<core::SessionId>& leave_out) {
      // Notes the question along with the session to leave out, which lets a test check both the
      // scene asked for and how often the history was read.
      scenes_asked.push_back(scene + " without " + leave_out.value_or("none"));
      return history_texts;
    };
    // The request is taken by value, so it lives in the coroutine's own frame. The closure has to
    // outlive the call as well, which holds because it is stored in the fixture's state and run()
    // waits for the result.
    state.hooks.chat_completion =
        [this](ChatRequest request) -> asio::awaitable<Result<ChatReply>> {
      // Written down before the refusal is looked at, so a failed request counts as sent.
      requests.push_back(request);
      if (refusal) co_return fail(*refusal);
      ChatReply answer;
      answer.text = reply;
      co_return answer;
    };
  }
  // Blocks until the coroutine has finished, so the recorded requests and scenes can be read right
  // after it returns. Without a session the result belongs to no bubble.
  AiEditingResult run(std::string text, std::optional<core::SessionId> session = std::nullopt) {
    AiEditingInput input;
    input.text = std::move(text);
    input.session_id = std::move(session);
    return murmurpad::testing::run_on_runtime(apply_ai_editing(std::move(input), state));
  }
  // A style of its own scene type, so the context lists of other tests stay apart.
  ResultStyle make_style(std::string id, std::string scene) {
    ResultStyle made;
    made.id = std::move(id);
    made.name = "Test";
    made.scene_type = std::move(scene);
    return made;
  }

  // Declared before the state, so the temporary home exists while the state is built and is
  // removed after the state is gone.
  murmurpad::testing::TempHome home;
  ResultProcessorState state;
  std::optional<std::string> style_id;
  std::optional<ResultStyle> style;
  std::vector<std::string> history_texts;
  std::vector<std::string> scenes_asked;
  std::vector<ChatRequest> requests;
  std::string reply = "Polished text here.";
  // While this is set, it takes the place of the reply and becomes the error of the request.
  std::optional<std::string> refusal;
};

TEST_F(StylePolishing, TheStylesModelPromptAndSceneContextShapeTheRequest) {
  polish::AiPolishingProviderConfig openai = polish::default_provider_config("openai");
  openai.api_key = "sk-openai-0123456789";
  openai.endpoint = "https://gateway.example/v1/chat/completions";
  // Differs from the style's 0.3 on purpose: the request below must carry the style's temperature,
  // while the endpoint and the key come from this saved configuration.
  openai.temperature = 1.5F;
  ASSERT_TRUE(polish::save_ai_polishing_provider_config(openai));
  style = make_style("formal_mail", "email");
  style->ai_polishing.use_style_model = true;
  // The spaces around the provider and the model must go before the lookup and the request, and
  // the result reports the trimmed names. The prompt is treated differently and keeps its leading
  // spaces.
  style->ai_polishing.provider = " openai ";
  style->ai_polishing.model = " gpt-style ";
  style->ai_polishing.temperature = 0.3F;
  style->ai_polishing.prompt = "  Write formally.";
  style->ai_polishing.context_rounds = 2;
  style_id = "formal_mail";
  // Newest first, as the history gives them; the transcript itself is never its own context.
  history_texts = {"  third mail ", "please review the draft", "", "second mail", "first mail"};
  reply = "Please review the draft by Friday afternoon.";

  // The history leaves out the dictation's own record.
  const AiEditingResult result =
      run("please review the draft", "5b0f9d4e-27c1-4d8a-9a57-0c1e6f3b2a10");
  ASSERT_EQ(requests.size(), 1u);
  const ChatRequest& sent = requests[0];
  EXPECT_EQ(sent.endpoint, "https://gateway.example/v1/chat/completions");
  EXPECT_EQ(sent.api_key, "sk-openai-0123456789");
  EXPECT_EQ(sent.model, "gpt-style");
  EXPECT_FLOAT_EQ(sent.temperature, 0.3F);
  EXPECT_EQ(sent.system_prompt, "  Write formally.");
  EXPECT_EQ(sent.context_turns, (std::vector<std::string>{"second mail", "first mail"}));
  EXPECT_EQ(scenes_asked,
            std::vector<std::string>{"email without 5b0f9d4e-27c1-4d8a-9a57-0c1e6f3b2a10"});
  EXPECT_EQ(result.polish_provider, "openai");
  EXPECT_EQ(result.polish_model, "gpt-style");
  EXPECT_EQ(result.style_id, "formal_mail");
  EXPECT_EQ(result.final_text, "Please review the draft by Friday afternoon.");

  // The scene's list was filled once and is not asked again.
  run("another mail");
  EXPECT_EQ(scenes_asked.size(), 1u);
  // The first run does not add its own text to the scene's list, so the second request carries the
  // same two turns.
  EXPECT_EQ(requests.back().context_turns, (std::vector<std::string>{"second mail", "first mail"}));
}

// Shows the order in which the prompt is chosen: the style's own, then its built-in one, then the
// general default. The own prompt stays unset here, and the second half clears the built-in one
// too.
TEST_F(StylePolishing, WithoutItsOwnPromptAStyleUsesItsBuiltInOne) {
  style = make_style("personal_casual", "personal");
  style->builtin_prompt = "Built-in casual prompt.";
  style_id = "personal_casual";
  run("hello there friend");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].system_prompt, "Built-in casual prompt.");
  EXPECT_TRUE(requests[0].context_turns.empty());

  style->builtin_prompt.reset();
  run("hello there friend");
  EXPECT_EQ(requests.back().system_prompt, polish::default_ai_polishing_prompt());
}

TEST_F(StylePolishing, AStylesGatesKeepTheTextFromTheModel) {
  style = make_style("quiet", "coding");
  style_id = "quiet";
  style->ai_polishing.enabled = false;
  // A closed gate skips the request but not the rest of the step: the tags are still taken out of
  // the text. No time is reported, as no request was made.
  AiEditingResult result = run("<b>keep</b> it as it is");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(result.polish_outcome, PolishOutcomeKind::Unchanged);
  EXPECT_EQ(result.final_text, "keep it as it is");
  EXPECT_FALSE(result.total_ms);

  style->ai_polishing.enabled = true;
  style->ai_polishing.min_words = 4;
  // Two words stay below the minimum of four, so the list of requests is still empty after both
  // gates.
  result = run("two words");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(result.polish_outcome, PolishOutcomeKind::Unchanged);
  run("今天天气");
  EXPECT_EQ(requests.size(), 1u) << "four CJK characters reach the minimum of four";
}

TEST_F(StylePolishing, TheStylesTextProcessingShapesTheOutput) {
  style = make_style("lines", "work");
  style->text_processing.line_breaks_enabled = true;
  // Both sentences of the reply are five words long, above this limit of four, so the text is
  // split after the first one.
  style->text_processing.line_breaks_max_words = 4;
  style_id = "lines";
  reply = "First we plan the week. Then we write the code.";
  const AiEditingResult result = run("first we plan the week then we write the code");
  // Short lines lose their final marks.
  EXPECT_EQ(result.final_text, "First we plan the week\nThen we write the code");
  EXPECT_TRUE(result.text_processing.line_breaks_enabled.value_or(false));

  // With no choice made, the style's id decides: "lines" leaves the reply as it is, while
  // "personal_energetic" breaks the lines by default.
  style->text_processing.line_breaks_enabled.reset();
  EXPECT_EQ(run("first we plan the week then we write the code").final_text, reply);
  style->id = "personal_energetic";
  // Has to follow the change of the style's own id, or the resolver would find no style and the
  // default under test would not be reached.
  style_id = "personal_energetic";
  EXPECT_EQ(run("first we plan the week then we write the code").final_text,
            "First we plan the week\nThen we write the code");
}

TEST_F(StylePolishing, AFailedRequestShowsItsErrorWithTheOfferedAction) {
  refusal = "AI polishing failed (401 Unauthorized): invalid api key";
  std::vector<std::string> shown;
  state.hooks.app_available = true;
  state.hooks.suggest_error_action =
      [](std::string_view error) -> std::optional<BubbleErrorAction> {
    // Offers an action for the 401 error alone, so the bubble can be tested with and without an
    // offer.
    if (error.find("401") == std::string_view::npos) return std::nullopt;
    return BubbleErrorAction{"bubble.openSettings", "open_settings"};
  };
  state.hooks.localize_error = [](std::string_view) { return std::string("Check your key"); };
  // The closure refers to a local list, which is fine because each run ends before the test body
  // does.
  state.hooks.show_error_in_bubble = [&](core::SessionId session, std::string text,
                                         BubbleErrorAction action) -> Result<> {
    shown.push_back(session + " " + text + " " + action.command);
    return {};
  };
  const core::SessionId session = "3f2e1d0c-9b8a-4765-8432-10fedcba9876";
  const AiEditingResult result = run("hello there", session);
  EXPECT_EQ(result.polish_outcome, PolishOutcomeKind::Failed);
  // A failed request must not cost the user the dictated text, so the transcript becomes the
  // output.
  EXPECT_EQ(result.final_text, "hello there");
  EXPECT_EQ(shown, std::vector<std::string>{session + " Check your key open_settings"});

  refusal = "AI polishing failed (500 Internal Server Error): busy";
  run("hello there", session);
  EXPECT_EQ(shown.size(), 1u) << "no action is offered for this error";
  // Goes back to the error that has an action, which leaves the missing session as the one reason
  // for silence.
  refusal = "AI polishing failed (401 Unauthorized): invalid api key";
  run("hello there");
  EXPECT_EQ(shown.size(), 1u) << "a result without a session has no bubble";
}

TEST(PolishingThinkingHook, TheBubbleHearsOnceAndOnlyForItsOwnIdleSession) {
  const core::SessionId mine = "a0a0a0a0-0000-4000-8000-000000000001";
  const core::SessionId other = "a0a0a0a0-0000-4000-8000-000000000002";
  PipelineHooks hooks;
  hooks.app_available = true;
  std::optional<core::SessionId> active = mine;
  bool capturing = false;
  std::vector<core::SessionId> thinking;
  hooks.active_bubble_session = [&] { return active; };
  hooks.capturing = [&] { return capturing; };
  hooks.emit_bubble_polishing_thinking = [&](core::SessionId id) { thinking.push_back(id); };

  auto hook = polishing_thinking_hook(hooks, mine);
  // The first thought is announced and the second is not: one hook reports once, however many
  // pieces of thinking arrive.
  hook("let me think");
  hook("more thoughts");
  EXPECT_EQ(thinking, std::vector<core::SessionId>{mine});

  active = other;
  // Each further check makes a new hook, since the used one would stay silent anyway. Another
  // active session, a running capture and an unavailable app are tried one at a time, with the
  // earlier condition put back first.
  polishing_thinking_hook(hooks, mine)("thinking");
  active = mine;
  capturing = true;
  polishing_thinking_hook(hooks, mine)("thinking");
  capturing = false;
  hooks.app_available = false;
  polishing_thinking_hook(hooks, mine)("thinking");
  // Still the single entry from the first hook, so each of the three conditions was enough to keep
  // the bubble quiet.
  EXPECT_EQ(thinking.size(), 1u);
}

}  // namespace
}  // namespace murmurpad::pipeline
