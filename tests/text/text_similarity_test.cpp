/*
 * Checks the score that tells whether a rewritten text stays close to its reference, which is the
 * first text passed. The score is a weighted sum of four metrics multiplied by penalty factors for
 * length, change and a lost question; the threshold then decides validity, and a rejection may
 * carry a reason or ask for a second opinion. Penalty tests rebuild the sum from the reported
 * metrics, so they check the factor alone. The edit-distance functions underneath are tested last.
 */
#include "text/text_similarity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/string_similarity.hpp"

namespace murmurpad::text {
namespace {

// Everything but the threshold keeps its default, and the factors expected below depend on those
// defaults. Tests of a rejection reason pass 0.99 so that nearly any difference is rejected.
SimilarityConfig config_with(float threshold) {
  SimilarityConfig config;
  config.threshold = threshold;
  return config;
}

// The score before the penalty factor, from the reported metrics and the standard weights.
double unpenalised(const SimilarityResult& r) {
  // The weights add up to 1, so four perfect metrics give exactly the top score. change_rate is
  // left out because it acts only through a penalty factor.
  return 0.4 * r.metrics.edit_distance + 0.3 * r.metrics.token_overlap +
         0.2 * r.metrics.length_ratio + 0.1 * r.metrics.question_pattern;
}

TEST(TextSimilarity, IdenticalTextsScoreOne) {
  // With the threshold at 1.0 this also shows that a score equal to the threshold is valid, and
  // that rounding in the weighted sum must not pull it below 1.
  const SimilarityResult r = compute_text_similarity(config_with(1.0f), "The meeting is at noon.",
                                                     "The meeting is at noon.");
  EXPECT_FLOAT_EQ(r.score, 1.0f);
  EXPECT_TRUE(r.is_valid);
  EXPECT_FLOAT_EQ(r.metrics.edit_distance, 1.0f);
  EXPECT_FLOAT_EQ(r.metrics.token_overlap, 1.0f);
  EXPECT_FLOAT_EQ(r.metrics.length_ratio, 1.0f);
  EXPECT_FLOAT_EQ(r.metrics.question_pattern, 1.0f);
  EXPECT_FLOAT_EQ(r.metrics.change_rate, 0.0f);
  EXPECT_FALSE(r.rejection_reason.has_value());
  EXPECT_FALSE(r.needs_llm_validation);
}

TEST(TextSimilarity, EmptyTexts) {
  const SimilarityResult both = compute_text_similarity(config_with(0.5f), "", "");
  EXPECT_EQ(both.language, SimilarityLanguage::Unknown);
  EXPECT_FLOAT_EQ(both.score, 1.0f);
  EXPECT_FLOAT_EQ(both.metrics.edit_distance, 1.0f);
  EXPECT_FLOAT_EQ(both.metrics.token_overlap, 1.0f);
  EXPECT_FLOAT_EQ(both.metrics.change_rate, 0.0f);

  // An empty reference gives no length to divide by; the metrics must still be plain zeros.
  const SimilarityResult text = compute_text_similarity(config_with(0.5f), "", "hello");
  EXPECT_FLOAT_EQ(text.metrics.length_ratio, 0.0f);
  EXPECT_FLOAT_EQ(text.metrics.token_overlap, 0.0f);
  EXPECT_FLOAT_EQ(text.metrics.edit_distance, 0.0f);

  // Neither has a word: the word measures see two equal texts, the character ones do not.
  const SimilarityResult blank = compute_text_similarity(config_with(0.5f), "", "  ");
  EXPECT_FLOAT_EQ(blank.metrics.length_ratio, 0.0f);
  EXPECT_FLOAT_EQ(blank.metrics.token_overlap, 1.0f);
  // 0.5 is midway between a word part of 1 and a character part of 0.
  EXPECT_FLOAT_EQ(blank.metrics.edit_distance, 0.5f);
}

TEST(TextSimilarity, QuestionTurnedIntoStatementIsPenalised) {
  // Character tokens, one of three dropped: no change factor, only the question factor.
  const SimilarityResult r = compute_text_similarity(config_with(0.6f), "你好？", "你好");
  EXPECT_FLOAT_EQ(r.metrics.question_pattern, 0.0f);
  // With question_pattern at 0 the weighted sum is at most 0.9, so the factor 0.2 keeps the score
  // at or below 0.18, however alike the texts are.
  EXPECT_NEAR(r.score, unpenalised(r) * 0.2, 1e-5);
  EXPECT_FALSE(r.is_valid);
  EXPECT_EQ(r.rejection_reason, RejectionReason::QuestionToStatement);

  const SimilarityResult added =
      compute_text_similarity(config_with(0.6f), "It is ready.", "Is it ready?");
  // The opposite change, from statement to question, loses only half of this metric.
  EXPECT_FLOAT_EQ(added.metrics.question_pattern, 0.5f);
}

TEST(TextSimilarity, QuestionWordsNeedNoWordBoundaries) {
  // "show" holds "how", which is enough. The last text ends in a variation selector after its
  // question mark, so looking only at the final character would miss it.
  for (const char* text : {"show me", "the document", "okay?", "好吗", "WHAT", "ok \u2049\ufe0f"}) {
    EXPECT_TRUE(looks_like_question(text)) << text;
  }
  for (const char* text : {"thanks", "ok.", "好的", ""}) {
    EXPECT_FALSE(looks_like_question(text)) << text;
  }
}

TEST(TextSimilarity, ReferenceLanguageKinds) {
  struct Case {
    std::string text;
    SimilarityLanguage language;
  };
  // Rows with two scripts or overlapping word lists fix the order of the checks: a single kana
  // outweighs four Han characters. Blank text is Unknown, but punctuation alone counts as English.
  const Case cases[] = {
      {"", SimilarityLanguage::Unknown},
      {"   ", SimilarityLanguage::Unknown},
      {"東京の天気", SimilarityLanguage::Japanese},  // one kana decides
      {"안녕 hello", SimilarityLanguage::Korean},
      {"今天天气很好", SimilarityLanguage::Chinese},
      {"مرحبا بالعالم", SimilarityLanguage::Arabic},
      {"привет мир", SimilarityLanguage::Russian},
      {"C'EST la vie", SimilarityLanguage::French},
      {"place the order now", SimilarityLanguage::German},  // "order" holds "der"
      {"run a test", SimilarityLanguage::Spanish},          // "test" holds "es"
      {"olá como", SimilarityLanguage::Portuguese},
      {"call 中文 backup now now now now now now", SimilarityLanguage::Mixed},
      {"hello world", SimilarityLanguage::English},
      {"!!!", SimilarityLanguage::English},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_similarity_language(c.text), c.language) << c.text;
  }
  EXPECT_EQ(similarity_language_name(SimilarityLanguage::Portuguese), "Portuguese");
  EXPECT_EQ(rejection_reason_name(RejectionReason::ExcessiveLength), "ExcessiveLength");
}

TEST(TextSimilarity, ThreefoldLengthGivesLengthFactorOfThreeQuarters) {
  // Character tokens: repeating the reference keeps the token set, so no change factor.
  const SimilarityResult r = compute_text_similarity(config_with(0.99f), "你好", "你好你好你好");
  EXPECT_EQ(r.language, SimilarityLanguage::Chinese);
  EXPECT_FLOAT_EQ(r.metrics.length_ratio, 0.0f);
  EXPECT_FLOAT_EQ(r.metrics.change_rate, 0.0f);
  // Six characters against two is a ratio of 3, and 1 - 0.5 * (3 - 2) / 2 = 0.75.
  EXPECT_NEAR(r.score, unpenalised(r) * 0.75, 1e-5);
  EXPECT_EQ(r.rejection_reason, RejectionReason::ExcessiveLength);
}

TEST(TextSimilarity, LengthBetweenOneAndMaximumRatio) {
  const SimilarityResult r = compute_text_similarity(config_with(0.5f), "ab", "abc");
  // A ratio of 1.5 costs a quarter, while the shorter text below simply scores 2 / 4.
  EXPECT_FLOAT_EQ(r.metrics.length_ratio, 0.75f);
  const SimilarityResult shorter = compute_text_similarity(config_with(0.5f), "abcd", "ab");
  EXPECT_FLOAT_EQ(shorter.metrics.length_ratio, 0.5f);
}

TEST(TextSimilarity, ChangeFactorFallsWithChangeRate) {
  // Four reference words: two replaced gives a change rate of 1.0, three added words 1.25.
  const SimilarityResult at_one = compute_text_similarity(config_with(0.99f), "a b c d", "a b e f");
  // The rate is removed plus added words over reference words: (2 + 2) / 4 = 1.0 here and (2 + 3)
  // / 4 = 1.25 below.
  EXPECT_FLOAT_EQ(at_one.metrics.change_rate, 1.0f);
  EXPECT_NEAR(at_one.score, unpenalised(at_one) * 0.6, 1e-5);
  EXPECT_EQ(at_one.rejection_reason, RejectionReason::ExcessiveChange);

  const SimilarityResult beyond =
      compute_text_similarity(config_with(0.99f), "a b c d", "a b e f g");
  EXPECT_FLOAT_EQ(beyond.metrics.change_rate, 1.25f);
  EXPECT_NEAR(beyond.score, unpenalised(beyond) * 0.4, 1e-5);

  // The rate is (2 + 3) / 2 = 2.5, twice the previous one, yet the factor stays at 0.4, its lower
  // limit.
  const SimilarityResult floor = compute_text_similarity(config_with(0.99f), "a b", "x y z");
  EXPECT_NEAR(floor.score, unpenalised(floor) * 0.4, 1e-5);
}

TEST(TextSimilarity, LengthAndChangeFactorsMultiply) {
  const SimilarityResult r = compute_text_similarity(config_with(0.99f), "a b", "a c d e f g");
  // 11 characters against 3, change rate (1 + 5) / 2 = 3.
  const double length_factor = std::max(1.0 - 0.5 * (11.0 / 3 - 2.0) / 2.0, 0.3);
  EXPECT_NEAR(r.score, unpenalised(r) * length_factor * 0.4, 1e-5);
  // Both penalties apply, but only one reason is reported, and length comes before change.
  EXPECT_EQ(r.rejection_reason, RejectionReason::ExcessiveLength);
}

TEST(TextSimilarity, ReorderedChineseKeepsTokensButLosesEditSimilarity) {
  // Both texts hold the same six characters, so measures that ignore order see no change.
  const SimilarityResult r =
      compute_text_similarity(config_with(0.5f), "我今天很高兴", "今天我高兴很");
  EXPECT_FLOAT_EQ(r.metrics.token_overlap, 1.0f);
  EXPECT_FLOAT_EQ(r.metrics.change_rate, 0.0f);
  EXPECT_LT(r.metrics.edit_distance, 1.0f);
}

TEST(TextSimilarity, SecondOpinionWanted) {
  // Below the threshold without any penalty: no reason, but close enough for a second opinion.
  const SimilarityResult close = compute_text_similarity(config_with(1.5f), "same", "same");
  EXPECT_FALSE(close.is_valid);
  EXPECT_FALSE(close.rejection_reason.has_value());
  EXPECT_TRUE(close.needs_llm_validation);

  // Far off with nothing in common: rejected outright.
  const SimilarityResult far = compute_text_similarity(config_with(0.6f), "alpha beta", "gamma");
  EXPECT_LT(far.score, 0.3f);
  EXPECT_EQ(far.rejection_reason, RejectionReason::ExcessiveChange);
  EXPECT_FALSE(far.needs_llm_validation);
}

TEST(StringSimilarity, KnownValues) {
  // The arguments are char32_t strings, so a Han character costs one edit, not its three UTF-8
  // bytes.
  EXPECT_EQ(levenshtein_distance(U"kitten", U"sitting"), 3u);
  EXPECT_EQ(levenshtein_distance(U"", U"abc"), 3u);
  // Six matches with one transposition give (1 + 1 + 5/6) / 3 = 0.9444; the shared prefix of three
  // adds 3 * 0.1 * 0.0556, making 0.9611.
  EXPECT_NEAR(jaro_winkler(U"martha", U"marhta"), 0.9611, 1e-4);
  EXPECT_NEAR(jaro_winkler(U"dwayne", U"duane"), 0.84, 1e-4);
  EXPECT_NEAR(jaro_winkler(U"dixon", U"dicksonx"), 0.8133, 1e-4);
  EXPECT_DOUBLE_EQ(jaro_winkler(U"abc", U"xyz"), 0.0);
  EXPECT_DOUBLE_EQ(character_similarity(U"", U""), 1.0);
  EXPECT_DOUBLE_EQ(character_similarity(U"abc", U""), 0.0);
}

}  // namespace
}  // namespace murmurpad::text
