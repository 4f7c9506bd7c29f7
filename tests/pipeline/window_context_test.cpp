// The regular road tells the polishing model which application and window the dictation is for:
// the front window the dictation read (by the transcription worker, else by the lookup when the
// style is matched), in the chat body as a loopback chat service receives it. One read serves the
// style match and the request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/ai_editing.hpp"
#include "pipeline/chat_client.hpp"
#include "polish/provider_config.hpp"
#include "polish/provider_config_store.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

using murmurpad::testing::HttpStandIn;
using murmurpad::testing::StandInReply;
using nlohmann::json;

struct WindowCase {
  std::string name;
  bool hook = true;
  FrontWindowRead window;
  // The worker read the window already: the lookup is not asked again.
  bool read_before = false;
  // The context message's text, none when the request must carry none.
  std::optional<std::string> expected;
};

FrontWindow window_of(std::string app, std::string title, std::optional<std::string> field) {
  FrontWindow window;
  window.app_name = std::move(app);
  window.title = std::move(title);
  window.focused_title = std::move(field);
  return window;
}

TEST(PolishingWindowContext, TheRequestCarriesTheFrontWindowFoundBeforeIt) {
  murmurpad::testing::TempHome home;
  HttpStandIn server;
  server.on("POST", "/v1/chat/completions",
            StandInReply::json(
                R"({"choices":[{"message":{"content":"Please review the draft today."}}]})"));
  polish::AiPolishingProviderConfig openai = polish::default_provider_config("openai");
  openai.api_key = "sk-window-0123456789";
  openai.endpoint = server.base_url() + "/v1/chat/completions";
  ASSERT_TRUE(polish::save_ai_polishing_provider_config(openai));
  ResultStyle style;
  style.id = "window_test";
  style.name = "Test";
  style.scene_type = "work";
  style.ai_polishing.use_style_model = true;
  style.ai_polishing.provider = "openai";
  style.ai_polishing.model = "gpt-window";

  const std::vector<WindowCase> cases = {
      {"application, window and field", true,
       window_of("Text Editor", "notes.txt - Text Editor", "Body"), false,
       "Current context:\nApplication: Text Editor\nWindow: notes.txt - Text Editor\n"
       "Input field: Body"},
      {"a window titled as its application", true, window_of("Terminal", "Terminal", std::nullopt),
       false, "Current context:\nApplication: Terminal"},
      {"the window the worker read", true, window_of("Mail", "Inbox", std::nullopt), true,
       "Current context:\nApplication: Mail\nWindow: Inbox"},
      {"the lookup finds no window", true, fail(std::string("Failed to get active window")), false,
       std::nullopt},
      {"no lookup", false, fail(std::string(kNoFrontWindowLookup)), false, std::nullopt},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResultProcessorState state;
    state.hooks.state = core::create_app_state(nullptr);
    std::vector<FrontWindowRead> matched_to;
    state.hooks.resolve_style = [&matched_to, style](const std::optional<core::StyleMode>&,
                                                     const FrontWindowRead& window) {
      matched_to.push_back(window);
      return std::optional<ResultStyle>(style);
    };
    state.hooks.chat_completion = send_chat_request;
    int lookups = 0;
    if (c.hook) {
      state.hooks.front_window = [&lookups, window = c.window] {
        ++lookups;
        return window;
      };
    }
    const std::size_t before = server.requests().size();
    AiEditingInput input;
    input.text = "please review the draft today";
    if (c.read_before) input.front_window = c.window;
    const AiEditingResult result =
        murmurpad::testing::run_on_runtime(apply_ai_editing(std::move(input), state));
    // The polished text went out (the short sentence loses its full stop afterwards).
    EXPECT_EQ(result.final_text, "Please review the draft today");
    EXPECT_EQ(lookups, c.hook && !c.read_before ? 1 : 0);
    // The style was matched to the same read.
    EXPECT_EQ(matched_to, std::vector<FrontWindowRead>{c.window});
    EXPECT_EQ(result.front_window, c.window);
    ASSERT_GT(server.requests().size(), before);
    const json body = json::parse(server.requests().at(before).body);
    ASSERT_GE(body["messages"].size(), 2U);
    EXPECT_EQ(body["model"], "gpt-window");
    std::optional<std::string> context;
    for (const json& message : body["messages"]) {
      const std::string content =
          message["content"].is_string() ? message["content"].get<std::string>() : "";
      if (content.starts_with("Current context:")) context = content;
    }
    EXPECT_EQ(context, c.expected);
    if (c.expected) {
      // Right after the instructions, answered by the model's acknowledgement.
      EXPECT_EQ(body["messages"][1]["content"], *c.expected);
      EXPECT_EQ(body["messages"][2]["role"], "assistant");
    }
  }
}

}  // namespace
}  // namespace murmurpad::pipeline
