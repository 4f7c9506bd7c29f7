#include "text/language_detector.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::text {
namespace {

struct DetectionCase {
  std::string text;
  std::string code;
  float confidence;
};

TEST(LanguageDetector, AnswersCodeAndConfidence) {
  const DetectionCase cases[] = {
      {"", "en", 0},
      {" \u3000\t ", "en", 0},
      {"你好世界", "zh", 1},
      {"こんにちは", "ja", 1},
      {"안녕하세요", "ko", 1},
      // More Han characters than kana: the Han share wins.
      {"東京都に住む", "zh", 4.0f / 6},
      {"Hello 世界", "zh", 2.0f / 7},
      {"hello world", "en", 1},
      {"12345", "en", 0},
      // ü is in all three accent classes; Spanish comes first among equal shares.
      {"über", "es", 0.25f},
      {"café", "es", 0.25f},
      // ö is German and French; German comes first.
      {"Das ist schön", "de", 1.0f / 11},
      {"ça va", "fr", 0.25f},
      // The long-vowel mark is common to both kana scripts, not kana itself.
      {"ー", "en", 0},
  };
  for (const DetectionCase& c : cases) {
    const LanguageGuess guess = detect_language_with_confidence(c.text);
    EXPECT_EQ(detect_language(c.text), c.code) << c.text;
    EXPECT_EQ(guess.code, c.code) << c.text;
    EXPECT_FLOAT_EQ(guess.confidence, c.confidence) << c.text;
  }
}

TEST(LanguageDetector, OneAccentInALongEnglishTextStaysEnglish) {
  const std::string text =
      "This is a rather long English sentence about a caf\u00e9 downtown today";
  EXPECT_EQ(detect_language(text), "en");
  // Exactly one in fifty is the smallest share that counts.
  EXPECT_EQ(detect_language(std::string(49, 'a') + "\u00f1"), "es");
}

TEST(LanguageDetector, PunctuationSharedByCjkScriptsIsNotHan) {
  // Ideographic punctuation belongs to several scripts; only the characters themselves count.
  EXPECT_EQ(detect_language_with_confidence("\u3001\u3002\u300c\u300d ok").code, "en");
  EXPECT_FLOAT_EQ(detect_language_with_confidence("\u4f60\u3002").confidence, 0.5f);
}

}  // namespace
}  // namespace murmurpad::text
