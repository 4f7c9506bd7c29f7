// The interface and dictation languages through the headless back end.
#include <gtest/gtest.h>

#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using LanguageCommands = ConfigHeadless;

TEST_F(LanguageCommands, InterfaceLanguageIsOneOfThePageLanguages) {
  const HeadlessSession saved = run({headless_request(1, "save_ui_language", {{"language", " ja "}})});
  EXPECT_EQ(answer(saved, 1)["ok"], "UI language saved successfully");
  EXPECT_EQ(file("ui_language.txt"), "ja");
  EXPECT_EQ(mode("ui_language.txt"), 0600U);
  ASSERT_EQ(events(saved).size(), 1U);
  EXPECT_EQ(events(saved)[0].dump(), R"({"event":"ui-language-changed","payload":{"language":"ja"}})");

  struct Case {
    std::string language;
    std::string error;
  };
  const Case refused[] = {
      {"en-US", "Unsupported UI language"}, {"JA", "Unsupported UI language"},
      {"zh-hans", "Unsupported UI language"}, {"zh", "Unsupported UI language"},
      {" \t", "UI language setting cannot be empty"},
  };
  std::vector<json> requests;
  for (const Case& c : refused) {
    requests.push_back(headless_request(static_cast<int>(requests.size()) + 1, "save_ui_language",
                                        {{"language", c.language}}));
  }
  const HeadlessSession session = run(requests);
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(answer(session, static_cast<int>(i) + 1)["err"], refused[i].error) << refused[i].language;
  }
  EXPECT_TRUE(events(session).empty());
  EXPECT_EQ(file("ui_language.txt"), "ja");

  // A language the back end's own texts lack is stored too (they show it in English).
  EXPECT_EQ(call("save_ui_language", {{"language", "ar"}})["ok"], "UI language saved successfully");
  EXPECT_EQ(file("ui_language.txt"), "ar");
  EXPECT_EQ(call("get_ui_language")["ok"], "ar");
}

TEST_F(LanguageCommands, ReadersPreferTheSavedValueAndFallBackToTheFile) {
  EXPECT_EQ(call("get_ui_language")["ok"], "");
  write_file(settings("ui_language.txt"), "  fr\n");
  EXPECT_EQ(call("get_ui_language")["ok"], "fr");

  const HeadlessSession session = run({headless_request(1, "save_input_language", {{"language", " EN "}})});
  EXPECT_EQ(answer(session, 1)["ok"], "Input language saved successfully");
  EXPECT_EQ(file("input_language.txt"), "EN");
  // Start-up has loaded the default into the copy the change is logged against.
  EXPECT_NE(session.stderr_text.find("🌐 输入语言设置已更改: auto -> EN"), std::string::npos);
  EXPECT_EQ(call("get_input_language")["ok"], "EN");
  EXPECT_EQ(call("save_input_language", {{"language", ""}})["err"],
            "Input language setting cannot be empty");
}

}  // namespace
}  // namespace murmurpad::testing
