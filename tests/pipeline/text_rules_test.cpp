/*
 * Checks the two rule steps for a text: normalising and removing filler words, and applying
 * replacement rules. Both take their word lists and switches from files in the data directory, so
 * the tests write those files into a temporary home first and then call the step. Where a file is
 * absent, the built-in words and defaults are what is tested.
 */
#include "pipeline/text_rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/boolean_settings.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

using murmurpad::testing::TempHome;
using murmurpad::testing::write_file;

// Gives each test a fresh home, so no list or switch written by one test reaches another.
class TextRulesTest : public ::testing::Test {
 protected:
  void write_setting(std::string_view name, std::string_view text) {
    write_file(home_.data_dir() / name, text);
  }
  void write_flag(core::BooleanSetting setting, bool value) {
    write_setting(core::boolean_setting_file_name(setting), value ? "true" : "false");
  }

  TempHome home_;
};

TEST_F(TextRulesTest, BuiltInFillerWordsWithoutAUserList) {
  // The first flag turns normalisation on and the second the removal of fillers. The marks after
  // the removed words go with them, otherwise the text would start with a comma.
  EXPECT_EQ(normalize_and_remove_fillers("Um, 呃，我们开始吧", false, true), "我们开始吧");
  // Nothing removed when the step is off; spacing and trimming still apply.
  EXPECT_EQ(normalize_and_remove_fillers("  um 用API  写 ", false, false), "um 用 API 写");
}

TEST_F(TextRulesTest, UserListReplacesTheBuiltInWords) {
  write_setting("custom_filler_words.txt", "like\nbasically\n");
  // "um" survives because it is missing from the user's list, which shows that the lists are not
  // merged.
  EXPECT_EQ(normalize_and_remove_fillers("um, like, basically done", false, true), "um, done");
}

TEST_F(TextRulesTest, CaseSettingOfFillerWords) {
  write_flag(core::BooleanSetting::filler_words_case_insensitive, false);
  EXPECT_EQ(normalize_and_remove_fillers("Um yes um", false, true), "Um yes");
}

TEST_F(TextRulesTest, NormalisationRunsFirst) {
  // The comma turns into its full-width form because Chinese text surrounds it, and the trailing
  // filler is removed as well.
  EXPECT_EQ(normalize_and_remove_fillers("你好,世界 um", true, true), "你好，世界");
  EXPECT_EQ(normalize_and_remove_fillers("", true, true), "");
}

TEST_F(TextRulesTest, WithoutRulesTheTextIsReturnedByteForByte) {
  log::ScopedCapture capture;
  // The spaces and the last comma must survive, so tidying runs only when some rule changed the
  // text. The second argument is the label that opens the log message.
  EXPECT_EQ(apply_replacement_rules("  keep  this ,  ", "转录后"), "  keep  this ,  ");
  EXPECT_FALSE(capture.contains(log::Level::info, "[TextReplace]"));
}

TEST_F(TextRulesTest, HallucinatedPhrasesAreRemovedAndTheRestTidied) {
  EXPECT_EQ(apply_replacement_rules("好的，多谢您的收看，欢迎订阅我的频道", "转录后"), "好的");
  EXPECT_EQ(apply_replacement_rules("。多谢您的收看 欢迎订阅我的频道 ok  then", "转录后"),
            "ok then");
  EXPECT_EQ(apply_replacement_rules("ご視聴ありがとうございました", "转录后"), "");
}

TEST_F(TextRulesTest, UserRulesAreAppliedAndLogged) {
  write_setting("text_replacements.txt", "gonna -> going to\n");
  log::ScopedCapture capture;
  // Case is ignored by default, and the replacement goes in as the rule writes it, so "Gonna"
  // becomes a lower-case "going to".
  EXPECT_EQ(apply_replacement_rules("I'm Gonna go", "AI润色后"), "I'm going to go");
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "📝 [TextReplace] AI润色后文本替换已应用 (1条规则): 'I'm Gonna go' -> 'I'm going to go'"));
}

TEST_F(TextRulesTest, CaseSettingOfRules) {
  write_setting("text_replacements.txt", "gonna -> going to\n");
  write_flag(core::BooleanSetting::text_replacement_case_insensitive, false);
  // The two switches get opposite values, so reading the wrong one would replace the capitalised
  // word too.
  write_flag(core::BooleanSetting::filler_words_case_insensitive, true);
  EXPECT_EQ(apply_replacement_rules("Gonna go, gonna go", "转录后"), "Gonna go, going to go");
}

TEST_F(TextRulesTest, RulesKeptAmongFillerWordsAreUsed) {
  // Before the replacement file existed, rules were kept in the filler-word list.
  write_setting("custom_filler_words.txt", "um\nteh -> the\n");
  EXPECT_EQ(apply_replacement_rules("teh end", "转录后"), "the end");
}

}  // namespace
}  // namespace murmurpad::pipeline
