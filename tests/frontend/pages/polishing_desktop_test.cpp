// The AI-polishing provider dialog in the real application on a private desktop: opened from a
// style's editor, filled in with the keyboard, tested against a local chat service that needs no
// key, and saved into the provider's settings file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "page_desktop_fixture.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::xdotool;

constexpr const char* kChatPath = "/v1/chat/completions";

// A local chat service in the chat-completions format: it answers the ping with its token count,
// and streams when asked to.
testing::StandInReply chat_service(const testing::RecordedRequest& request) {
  if (json::parse(request.body, nullptr, false).value("stream", false)) {
    return testing::StandInReply::streamed({"data: {\"choices\":[]}\n\n", "data: [DONE]\n\n"});
  }
  return testing::StandInReply::json(
      R"({"choices":[{"message":{"content":"{\"pong\":true}"}}],"usage":{"completion_tokens":16}})");
}

class PolishingDesktop : public testing::PageDesktopFixture {
 protected:
  testing::HttpStandIn chat;

  // Replaces the text of the field `selector` in the focused main window by typing `text`, then
  // leaves the field.
  void type_into(testing::AppProcess& app, const std::string& selector, const std::string& text) {
    ASSERT_EQ(script(app, "main", "(document.querySelector('" + selector + "').focus(), true)"), json({{"ok", true}}));
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", text});
    ASSERT_EQ(settle(app, "main", "document.querySelector('" + selector + "').value", text, 10s), json({{"ok", text}}));
    xdotool({"key", "Tab"});
  }
};

TEST_F(PolishingDesktop, AKeylessLocalProviderIsTypedInTestedAndSaved) {
  chat.on("POST", kChatPath, testing::HttpStandIn::Responder(chat_service));
  // A user past the first start: the onboarding overlay would keep the keyboard to itself.
  testing::write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\"");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_EQ(script(app, "main", "(document.querySelector('[data-nav=styles]').click(), true)"), json({{"ok", true}}));
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-style-card] [data-style-edit]')", true, 20s),
            json({{"ok", true}}))
      << app.output();
  script(app, "main", "(document.querySelector('[data-style-card] [data-style-edit]').click(), true)");
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-polishing-choice]')", true), json({{"ok", true}}));
  script(app, "main", "(document.querySelector('[data-polishing-choice]').click(), true)");
  ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-provider-dialog] [data-field=provider]')", true),
            json({{"ok", true}}));

  // Ollama needs no key: its field is hidden until asked for.
  script(app, "main",
         "(() => { const select = document.querySelector('[data-provider-dialog] [data-field=provider]');"
         " select.value = 'ollama'; select.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
  ASSERT_EQ(settle(app, "main", "document.querySelector('[data-provider-dialog] [data-field=endpoint]').value",
                   "http://localhost:11434/v1/chat/completions"),
            json({{"ok", "http://localhost:11434/v1/chat/completions"}}));
  EXPECT_EQ(script(app, "main", "!!document.querySelector('[data-provider-dialog] [data-field=api-key]')"),
            json({{"ok", false}}));

  xdotool({"search", "--sync", "--onlyvisible", "--name", "^Murmurpad$", "windowactivate", "--sync", "%1"});
  ASSERT_EQ(settle(app, "main", "document.hasFocus()", true), json({{"ok", true}}));
  const std::string endpoint = chat.base_url() + kChatPath;
  // A model name that is markup must stay text wherever the dialog shows it.
  const std::string model = "<img src=x onerror=alert(1)>";
  type_into(app, "[data-provider-dialog] [data-field=endpoint]", endpoint);
  type_into(app, "[data-provider-dialog] [data-field=model]", model);

  script(app, "main", "(document.querySelector('[data-provider-dialog] [data-action=test]').click(), true)");
  const json state = settle(app, "main", "document.querySelector('[data-provider-dialog] [data-status]')?.dataset.status",
                            "success", 40s);
  ASSERT_EQ(state, json({{"ok", "success"}}))
      << script(app, "main", "document.querySelector('[data-provider-dialog] [data-status]')?.innerText").dump()
      << app.output();
  const json shown = script(app, "main", "document.querySelector('[data-provider-dialog] [data-status]').innerText");
  std::smatch average;
  const std::string status = shown.value("ok", "");
  ASSERT_TRUE(std::regex_search(status, average, std::regex(R"(Avg: ([0-9]+\.[0-9]) t/s)"))) << status;
  EXPECT_EQ(script(app, "main", "document.querySelectorAll('[data-provider-dialog] img').length"), json({{"ok", 0}}));
  EXPECT_EQ(script(app, "main",
                   "[...document.querySelectorAll('[data-provider-dialog] [data-model]')]"
                   ".some((b) => b.dataset.model === " + json(model).dump() + " && b.textContent.includes(" +
                       json(model).dump() + "))"),
            json({{"ok", true}}))
      << script(app, "main", "document.querySelector('[data-provider-dialog] [data-list=models]').innerHTML").dump();
  // Three runs, each a ping and a streaming check, none with a key.
  const auto requests = chat.requests();
  EXPECT_GE(requests.size(), 6u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization").value_or("Bearer"), "Bearer") << request.body;
  }

  script(app, "main", "(document.querySelector('[data-provider-dialog] [data-action=save]').click(), true)");
  const fs::path stored = home.data_dir() / "ai_polishing" / "ollama.json";
  json saved;
  EXPECT_TRUE(wait_for(
      [&] {
        saved = json::parse(testing::read_file(stored).value_or("{}"), nullptr, false);
        return saved.is_object() && saved.value("endpoint", "") == endpoint && saved.value("model", "") == model;
      },
      15s))
      << testing::read_file(stored).value_or("(no file)");
  EXPECT_EQ(saved.value("api_key", ""), "");
  // The speed kept for the model is the average the dialog showed; saving what was just tested
  // keeps the test's findings.
  ASSERT_TRUE(saved.contains("model_tps") && saved["model_tps"].contains(model)) << saved.dump();
  EXPECT_LE(std::abs(saved["model_tps"][model].get<double>() - std::stod(average[1].str())), 0.05) << saved.dump();
  EXPECT_TRUE(saved.contains("last_test")) << saved.dump();
  EXPECT_EQ(saved.value("supports_json_schema", false), true) << saved.dump();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
