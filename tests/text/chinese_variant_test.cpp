/*
 * Checks the conversion of Simplified Chinese text to Traditional and the parts it builds on:
 * recognising language codes that ask for Traditional, judging a text's script from marker
 * characters, and the embedded dictionaries. The conversion rows combine all of these, and the
 * later tests pin each part alone, which helps to locate a failure.
 */
#include "text/chinese_variant.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/opencc_tables.hpp"

namespace murmurpad::text {
namespace {

TEST(ChineseVariant, ConvertsSimplifiedTextForTraditionalCodes) {
  struct Case {
    std::string text;
    std::string code;
    std::string expected;
  };
  // Two conditions show in these rows: the code must ask for Traditional, whatever its case or
  // surrounding spaces, and the text must hold a Simplified marker. Text that fails either one
  // comes back unchanged.
  const Case cases[] = {
      {"国家", "zh-Hant", "國家"},
      {"国家", " ZH-TW ", "國家"},
      {"国家", "zh-Hant-HK", "國家"},
      {"国家", "zh-MO", "國家"},
      {"国家", "zh-CN", "国家"},
      {"国家", "en", "国家"},
      {"国家", "", "国家"},
      {"我们的国家", "zh_TW", "我们的国家"},  // the underscore form is not recognised
      {"这个东西", "zh-hant", "這個東西"},
      // The phrase entry for 头发 wins over the character entry for 发 (發).
      {"头发很长", "zh-HK", "頭髮很長"},
      {"國家", "zh-TW", "國家"},          // already Traditional
      {"一丝不挂", "zh-TW", "一丝不挂"},  // no marker character: undetermined
      {"你好", "zh-Hant", "你好"},
      {"hello", "zh-Hant", "hello"},
      {"", "zh-Hant", ""},
      {"说 hello 给国家!", "zh-Hant", "說 hello 給國家!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_chinese_variant(c.text, c.code), c.expected) << c.text << " " << c.code;
  }
}

TEST(ChineseVariant, MarkerSetsPairSimplifiedWithTraditionalForms) {
  const VariantMarkerSets& sets = variant_marker_sets();
  // The sizes count distinct characters, so adding a pair or repeating a character in the source
  // lists changes what is expected here.
  EXPECT_EQ(sets.simplified.size(), 220u);
  EXPECT_EQ(sets.traditional.size(), 220u);
  for (char32_t shared : {U'常', U'廉', U'袁'}) {
    EXPECT_TRUE(sets.simplified.contains(shared));
    EXPECT_TRUE(sets.traditional.contains(shared));
  }
  EXPECT_TRUE(sets.simplified.contains(U'国'));
  EXPECT_FALSE(sets.simplified.contains(U'國'));
  EXPECT_TRUE(sets.traditional.contains(U'辦'));
}

TEST(ChineseVariant, DetectsVariantWithRatio) {
  const VariantMarkerSets& sets = variant_marker_sets();
  struct Case {
    std::string text;
    ChineseVariant variant;
    float ratio;
  };
  // In 国家 only 国 is a marker, so the ratio is 1 of 2 Han characters. Texts without Han characters
  // must give 0, not the NaN of a division by zero.
  const Case cases[] = {
      {"", ChineseVariant::undetermined, 0},
      {"hello", ChineseVariant::undetermined, 0},
      {"国家", ChineseVariant::simplified, 0.5f},
      {"國家", ChineseVariant::traditional, 0.5f},
      // No marker: undetermined, with the share of Han characters in the whole text.
      {"你好 ab", ChineseVariant::undetermined, 2.0f / 5},
      {"国國", ChineseVariant::mixed, 0.5f},
      // A character written alike in both scripts counts for both.
      {"常", ChineseVariant::mixed, 1},
  };
  for (const Case& c : cases) {
    const VariantDetection detected = detect_chinese_variant(sets, c.text);
    EXPECT_EQ(detected.variant, c.variant) << c.text;
    EXPECT_FLOAT_EQ(detected.ratio, c.ratio) << c.text;
  }
}

TEST(ChineseVariant, FaintSecondScriptDoesNotMakeTextMixed) {
  // 1 Traditional marker among 101 Han characters: below the mixed share, so the larger wins.
  std::string text = "國";
  // Adds 50 markers and 50 neutral characters. The ratio is the winning script's share, 50 of 101,
  // with nothing taken off for the other script.
  for (int i = 0; i < 50; ++i) text += "国你";
  const VariantDetection detected = detect_chinese_variant(variant_marker_sets(), text);
  EXPECT_EQ(detected.variant, ChineseVariant::simplified);
  EXPECT_FLOAT_EQ(detected.ratio, 50.0f / 101);
}

TEST(ChineseVariant, EmbeddedDictionariesAreComplete) {
  ConversionTrie characters;
  // The loader counts lines read, including those that replace an earlier key, so equal numbers
  // here mean that the table has no duplicate keys.
  EXPECT_EQ(characters.load_opencc_text(opencc_character_table()), 3980u);
  EXPECT_EQ(characters.entry_count(), 3980u);
  EXPECT_EQ(characters.max_key_length(), 1u);
  const ConversionTrie& dictionary = traditional_dictionary();
  EXPECT_GT(dictionary.entry_count(), 45000u);
  EXPECT_EQ(dictionary.max_key_length(), 16u);
}

TEST(ChineseVariant, TraditionalCodes) {
  // "x-zh-tw" shows that the code may stand inside a longer tag, while a bare "hant" or "tw" below
  // is not enough.
  for (const char* code : {"zh-hant", "zh-Hant-TW", "ZH-HK", " zh-mo\t", "x-zh-tw"}) {
    EXPECT_TRUE(asks_for_traditional_chinese(code)) << code;
  }
  for (const char* code : {"zh", "zh-Hans", "zh_TW", "zh-CN", "", "hant", "tw"}) {
    EXPECT_FALSE(asks_for_traditional_chinese(code)) << code;
  }
}

}  // namespace
}  // namespace murmurpad::text
