/*
 * Checks how lists typed by the user are split into lines, cleaned and stripped of repeats, and
 * which filler words are built in. Vocabulary entries, replacement rules and filler entries share
 * the same kind of input, but differ in what they do with an incomplete pair. Vocabulary keeps the
 * left side as a plain term, while the other two drop the entry. Repeats are found ignoring case,
 * and the first written form stays.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/filler_words.hpp"
#include "core/text_replacements.hpp"
#include "core/text_setting.hpp"
#include "core/vocabulary.hpp"

namespace murmurpad::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Lines = std::vector<std::string>;

TEST(SplitLines, DropsCarriageReturnsBeforeLineFeedsAndCountsAnUnterminatedLastLine) {
  // An empty line in the middle is kept as an empty entry, but a final line feed does not add one.
  EXPECT_THAT(split_lines("a\r\nb\n\nc"), ElementsAre("a", "b", "", "c"));
  EXPECT_THAT(split_lines("a\n"), ElementsAre("a"));
  EXPECT_THAT(split_lines(""), IsEmpty());
  // No line feed is added at the end, so joining one empty entry and joining none would look the
  // same.
  EXPECT_EQ(join_lines({"a", "b"}), "a\nb");
  EXPECT_EQ(join_lines({}), "");
}

TEST(NormalizeVocabularyEntries, CleansPlainTermsAndKeepsTheFirstWrittenForm) {
  EXPECT_THAT(normalize_vocabulary_entries({"Foo", "foo", "  'Bar',  ", "a \u2192 b", "#x"}),
              ElementsAre("Foo", "Bar", "a -> b", "#x"));
  // Separators and quotes are stripped until nothing changes, so a comma inside the quotes goes
  // too and the entry reads back as it was stored.
  EXPECT_THAT(normalize_vocabulary_entries({"\"Baz,\"", ",\uFF0C Qux \uFF0C,", "\u3000Zed\u3000"}),
              ElementsAre("Baz", "Qux", "Zed"));
  // Entries that consist of nothing but separators, quotes or white space clean to nothing and are
  // dropped.
  EXPECT_THAT(normalize_vocabulary_entries({",,\uFF0C", "''", "   ", ""}), IsEmpty());
  // Lower-casing is Unicode-aware, so "Straße" and "STRASSE" stay apart but
  // "Ärger" repeats.
  EXPECT_THAT(normalize_vocabulary_entries({"Ärger", "ärger", "Straße", "STRASSE"}),
              ElementsAre("Ärger", "Straße", "STRASSE"));
}

TEST(NormalizeVocabularyEntries, WritesCorrectionPairsInOneForm) {
  EXPECT_THAT(normalize_vocabulary_entries({"-> b", "\u2192 b"}), IsEmpty());
  EXPECT_THAT(normalize_vocabulary_entries({"a ->", "c \u2192 ''"}), ElementsAre("a", "c"));
  EXPECT_THAT(normalize_vocabulary_entries({"a -> b -> c"}), ElementsAre("a -> b -> c"));
  EXPECT_THAT(normalize_vocabulary_entries({" 'teh' -> \"the\" ", "TEH->THE", "x\u2192y\u2192z"}),
              ElementsAre("teh -> the", "x -> y->z"));
  // Only a pair without a right side goes through the separator cleaning.
  EXPECT_THAT(normalize_vocabulary_entries({"a, -> b,", "c, ->"}), ElementsAre("a, -> b,", "c"));
}

TEST(ReplacementRules, NormaliseSidesAndDropRepeatsIgnoringCase) {
  // White space is trimmed again after the quotes come off, which removes the spaces that were
  // inside them.
  EXPECT_EQ(clean_rule_side("  ' gonna '  "), "gonna");
  EXPECT_EQ(clean_rule_side("\"'\""), "");
  EXPECT_THAT(normalize_replacement_rules({"  'gonna' \u2192 'going to'  "}),
              ElementsAre("gonna -> going to"));
  EXPECT_THAT(normalize_replacement_rules({"A -> B", "a -> b", "x -> y -> z"}),
              ElementsAre("A -> B", "x -> y -> z"));
  // A rule needs both sides and an arrow, and a side that holds only quotes counts as missing.
  EXPECT_THAT(normalize_replacement_rules({"-> b", "a ->", "'' -> b", "no arrow", "  "}),
              IsEmpty());
}

TEST(PartitionFillerEntries, SeparatesWordsFromRules) {
  // "like," is cleaned before the comparison and so repeats "Like". The last entry has an arrow
  // but no right side, and it ends up in neither list.
  const FillerEntries entries =
      partition_filler_entries({"um", "'Like'", "like,", "teh -> the", "", "x \u2192 "});
  EXPECT_THAT(entries.words, ElementsAre("um", "Like"));
  EXPECT_THAT(entries.rules, ElementsAre("teh -> the"));
}

TEST(BuiltinFillerWords, AddsEnglishToEveryKnownLanguage) {
  const Lines english = {"um", "uh", "hmm", "er", "uhm", "umm", "uhh", "erm"};
  EXPECT_EQ(builtin_filler_words(std::nullopt), english);
  // A key must match the table as written: "zh-TW" does not fall back to "zh", so it gets the
  // English words alone.
  for (const char* key : {"en", "EN", "zh-TW", "auto", "sv", ""}) {
    EXPECT_EQ(builtin_filler_words(key), english) << key;
  }
  for (const char* key : {"zh", "zh-Hans", "zh-Hant"}) {
    EXPECT_THAT(builtin_filler_words(key), ElementsAre("呃", "嗯", "唔", "额", "um", "uh", "hmm",
                                                       "er", "uhm", "umm", "uhh", "erm"))
        << key;
  }
  // The two Dutch words come first and the eight English ones follow unfiltered, so "uhm" appears
  // twice. Repeats are removed only for "all".
  EXPECT_THAT(builtin_filler_words("nl"),
              ElementsAre("eh", "uhm", "um", "uh", "hmm", "er", "uhm", "umm", "uhh", "erm"));
}

TEST(BuiltinFillerWords, AllListsEveryWordOnceInTableOrder) {
  const Lines all = builtin_filler_words("all");
  ASSERT_EQ(all.size(), 45u);
  // The eight English words lead, and the ninth entry is the first of the Chinese ones.
  EXPECT_EQ(Lines(all.begin(), all.begin() + 9),
            (Lines{"um", "uh", "hmm", "er", "uhm", "umm", "uhh", "erm", "呃"}));
  EXPECT_EQ(all.back(), "ư");
  EXPECT_EQ(std::count(all.begin(), all.end(), "eh"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "uhm"), 1);
}

}  // namespace
}  // namespace murmurpad::core
