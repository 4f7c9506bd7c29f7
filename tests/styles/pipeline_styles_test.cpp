#include "styles/pipeline_styles.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/ui_language.hpp"
#include "styles/builtin_styles.hpp"
#include "styles/default_style_prompts.hpp"

namespace murmurpad::styles {
namespace {

class PipelineStyles : public ::testing::Test {
 protected:
  void TearDown() override { core::set_current_ui_language("en"); }
};

// The polishing request takes the style's prompt when it has one, else its built-in prompt; a
// built-in style still holding the prompt it was seeded with polishes in the interface language.
TEST_F(PipelineStyles, ASeededBuiltInPromptPolishesInTheInterfaceLanguage) {
  const Style seeded = builtin_styles()[0];
  const std::string english(*default_style_prompt(seeded.id, "en"));
  const std::string chinese(*default_style_prompt(seeded.id, "zh-Hans"));
  struct Case {
    const char* language;
    std::string stored;
    std::string prompt;
    std::string builtin;
  };
  const std::string own = "Write like a pirate.";
  const Case cases[] = {
      {"de", chinese, "", english},
      {"en", english, "", english},
      {"zh-Hans", english, "", chinese},
      {"de", own, own, english},
  };
  for (const Case& c : cases) {
    core::set_current_ui_language(c.language);
    Style style = seeded;
    style.ai_polishing.prompt = c.stored;
    const pipeline::ResultStyle result = result_style_of(style);
    EXPECT_EQ(result.ai_polishing.prompt, c.prompt) << c.language;
    EXPECT_EQ(result.builtin_prompt.value_or(""), c.builtin) << c.language;
  }

  core::set_current_ui_language("de");
  Style user = seeded;
  user.is_builtin = false;
  user.id = "mine";
  user.ai_polishing.prompt = chinese;
  EXPECT_EQ(result_style_of(user).ai_polishing.prompt, chinese);
}

}  // namespace
}  // namespace murmurpad::styles
