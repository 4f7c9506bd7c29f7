// A style's whole text processing on a finished text, as re-polishing a history record runs it.
#include "pipeline/text_processing.hpp"

#include <gtest/gtest.h>

#include "pipeline/sentence_case.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

TEST(SentenceCase, SentenceStartsGetTheirCapitalOrLoseIt) {
  EXPECT_EQ(capitalize_sentence_starts("hello. 2 cats. ok"), "Hello. 2 cats. Ok");
  EXPECT_EQ(capitalize_sentence_starts("好。ok！yes？ \"no\"\nline"), "好。Ok！Yes？ \"no\"\nLine");
  EXPECT_EQ(lowercase_sentence_starts("Hello. NASA said. i agree. Mr. Smith. The end"),
            "hello. NASA said. I agree. Mr. Smith. the end");
  EXPECT_EQ(lowercase_sentence_starts("Dr. Who! Bob came? Then B2B"),
            "Dr. Who! Bob came? then B2B");
}

TEST(TextProcessing, TheStylesOptionsDecideWhichStepsRun) {
  murmurpad::testing::TempHome home;
  struct Case {
    const char* name;
    StyleTextProcessing processing;
    std::optional<std::string> style_id;
    std::string text;
    std::string expected;
  };
  StyleTextProcessing defaults;
  StyleTextProcessing lowercase;
  lowercase.capitalize = false;
  StyleTextProcessing off;
  off.enabled = false;
  StyleTextProcessing lines;
  lines.line_breaks_enabled = true;
  lines.line_breaks_max_words = 4;
  StyleTextProcessing no_marks;
  no_marks.punctuation_master = false;
  const std::vector<Case> cases = {
      {"defaults", defaults, std::nullopt, "hello. 2 cats. ok then we go home now",
       "Hello. 2 cats. Ok then we go home now."},
      {"lower-case starts", lowercase, std::nullopt, "Hello. NASA said. i agree. Mr. Smith",
       "hello. NASA said. I agree. Mr. Smith."},
      {"disabled: only the rules and the cleanup", off, std::nullopt, "um hello用API写 code",
       "um hello 用 API 写 code"},
      // Each line is short, so it loses its final mark.
      {"line breaks on", lines, std::nullopt, "First we plan the week. Then we write the code.",
       "First we plan the week\nThen we write the code"},
      {"energetic style without a choice", defaults, "personal_energetic",
       "First we plan the week. Then we write the code.",
       "First we plan the week\nThen we write the code"},
      {"another style without a choice", defaults, "work_formal",
       "First we plan the week. Then we write the code.",
       "First we plan the week. Then we write the code."},
      {"punctuation off", no_marks, std::nullopt, "we go home now and rest a while",
       "We go home now and rest a while"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_text_processing(c.text, c.processing, c.style_id), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace murmurpad::pipeline

namespace murmurpad::pipeline {
namespace {

// Real sentences with the default settings (automatic input language, the built-in filler
// words, a style that makes no choices): only the filler words themselves go. The letters of
// those words inside ordinary words ("äh" in "während", "э" in "этаж", "à" in "déjà"), the
// English fillers that are words elsewhere ("er" in German, "um" in Portuguese), and
// punctuation of Latin and Cyrillic text stay as they were.
TEST(TextProcessing, DefaultSettingsRemoveOnlyTheFillerWordsOfTheTextsLanguage) {
  murmurpad::testing::TempHome home;
  struct Case {
    const char* language;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"de", "Während der Pause putzt er die Zähne, äh, ähnlich wie gestern.",
       "Während der Pause putzt er die Zähne, ähnlich wie gestern."},
      {"de", "Ähm, er hat ähnliche Zähne wie sein Bruder.",
       "Er hat ähnliche Zähne wie sein Bruder."},
      {"fr", "Je suis déjà là, euh, à côté de la gare où Renée est née.",
       "Je suis déjà là, à côté de la gare où Renée est née."},
      {"ru", "Этот поэт живёт на третьем этаже, э, недалеко от нас.",
       "Этот поэт живёт на третьем этаже, недалеко от нас."},
      {"pt", "Eu comprei um livro, né, para você ler no verão.",
       "Eu comprei um livro, para você ler no verão."},
      {"pt", "O poeta mora no terceiro andar e é muito conhecido.",
       "O poeta mora no terceiro andar e é muito conhecido."},
      {"es", "Mañana, eh, vamos a la playa con los niños.",
       "Mañana, vamos a la playa con los niños."},
      {"it", "Non ho lavorato ben, ehm, ma domani andiamo al mare con gli amici.",
       "Non ho lavorato ben, ma domani andiamo al mare con gli amici."},
      {"tr", "Bu akşam, ee, çok güzel bir yemek yedik.", "Bu akşam, çok güzel bir yemek yedik."},
      {"pl", "Rozumiem, że umowa jest już gotowa, więc możemy zaczynać.",
       "Rozumiem, że umowa jest już gotowa, więc możemy zaczynać."},
      {"zh", "嗯，我们明天早上一起去公园散步吧，呃，记得带上你的相机。",
       "我们明天早上一起去公园散步吧，记得带上你的相机。"},
      {"en", "So, um, the order is ready for pickup, er, after lunch.",
       "So, the order is ready for pickup, after lunch."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_text_processing(c.text, StyleTextProcessing{}, std::nullopt), c.expected)
        << c.language;
  }
}

}  // namespace
}  // namespace murmurpad::pipeline
