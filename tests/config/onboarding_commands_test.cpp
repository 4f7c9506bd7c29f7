// The onboarding status and choice through the headless back end.
#include <gtest/gtest.h>

#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using OnboardingCommands = ConfigHeadless;

// Each test sends JSON commands to the back end, then compares the reply with the settings files
// it leaves behind. The choice lives in onboarding_choice.json, and making it also rewrites the
// provider in api_provider.txt. The status command reads the choice back and also looks at the
// stored Groq key, so its test writes these files by hand.
TEST_F(OnboardingCommands, ChoosingCloudStoresTheChoiceAndSwitchesToGroq) {
  ASSERT_EQ(call("save_api_provider", {{"provider", "mistral"}})["ok"], "API provider saved successfully");
  const json reply = call("complete_onboarding_choice", {{"choice", " Cloud\n"}});
  EXPECT_EQ(last_.answer_line(1),
            R"({"id":1,"ok":{"completed":true,"choice":"cloud","provider":"groq","groq_has_api_key":false,)"
            R"("default_local_model":"sensevoice-small","local_ready":false,"any_local_ready":false,)"
            R"("local_status":null}})");
  // The file holds a quoted, capitalised name while the reply uses lower case. The input "
  // Cloud\n" was trimmed to reach this form.
  EXPECT_EQ(file("onboarding_choice.json"), "\"Cloud\"");
  EXPECT_EQ(file("api_provider.txt"), "groq");

  const json local = call("complete_onboarding_choice", {{"choice", "LOCAL"}});
  EXPECT_EQ(local["ok"]["choice"], "local");
  EXPECT_EQ(local["ok"]["provider"], "local");
  EXPECT_EQ(local["ok"]["local_status"], nullptr);
  EXPECT_EQ(file("onboarding_choice.json"), "\"Local\"");
  ASSERT_EQ(events(last_).size(), 1U);
  EXPECT_EQ(events(last_)[0]["payload"], json({{"provider", "local"}, {"skipLocalPrepare", true}}));
}

TEST_F(OnboardingCommands, OtherChoicesAreRefused) {
  const std::vector<std::string> choices = {"cloudy", "", "clouds", "remote"};
  std::vector<std::pair<std::string, json>> requests;
  for (const std::string& choice : choices) {
    requests.emplace_back("complete_onboarding_choice", json{{"choice", choice}});
  }
  std::vector<json> replies = call_together(requests);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(replies[i]["err"], "Unsupported onboarding choice") << choices[i];
  }
  // None of the refused values may leave a file, not even "cloudy", which merely begins with a
  // valid choice.
  EXPECT_EQ(file("onboarding_choice.json"), "<missing>");
}

TEST_F(OnboardingCommands, StatusWithoutAStoredChoice) {
  struct Case {
    std::string stored;  // "" leaves no file
    std::string groq_key;
    bool completed;
  };
  // Without a usable choice, completion depends on a key that is not blank. The last two rows show
  // that a stored choice counts only in the exact written form: "local" lacks the capital and
  // Cloud lacks the quotes.
  const Case cases[] = {
      {"", "", false},
      {"", "gsk_configured_key", true},
      {"", "  \n", false},
      {"\"local\"", "", false},
      {"Cloud", "", false},
  };
  for (const Case& c : cases) {
    // Both files are cleared first so that a row cannot inherit the previous row's key. Removing a
    // file that is not there is no error.
    std::filesystem::remove(settings("onboarding_choice.json"));
    std::filesystem::remove(settings("groq_api_key.txt"));
    if (!c.stored.empty()) write_file(settings("onboarding_choice.json"), c.stored);
    if (!c.groq_key.empty()) write_file(settings("groq_api_key.txt"), c.groq_key);
    const json status = call("get_onboarding_status")["ok"];
    EXPECT_EQ(status["choice"], nullptr) << c.stored;
    EXPECT_EQ(status["completed"], c.completed) << c.stored << "/" << c.groq_key;
    EXPECT_EQ(status["default_local_model"], "sensevoice-small");
  }
}

}  // namespace
}  // namespace murmurpad::testing
