// The language of a dictated text, as the filler-word step sees it.
#include "text/dictation_language.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::text {
namespace {

TEST(DictationLanguage, ScriptsFirstThenTheCommonWordsAndLettersOfLatinText) {
  struct Case {
    std::string text;
    std::string code;
  };
  const Case cases[] = {
      {"我们明天去公园吧", "zh"},
      {"明日は公園に行きましょう", "ja"},  // Han with kana is Japanese
      {"내일 공원에 가요", "ko"},
      {"พรุ่งนี้ไปสวนสาธารณะกัน", "th"},
      {"Этот поэт живёт на третьем этаже", "ru"},
      {"Während der Pause putzt er die Zähne", "de"},
      {"Je suis déjà là, à côté de la gare", "fr"},
      {"Mañana vamos a la playa con los niños", "es"},
      {"Non ho lavorato ben, ma domani andiamo al mare con gli amici", "it"},
      {"Eu comprei um livro para você", "pt"},
      {"Het is niet zo dat ik van koffie houd", "nl"},
      {"Bu akşam çok güzel bir yemek yedik", "tr"},
      {"Tôi không biết người này", "vi"},
      {"Rozumiem, że umowa jest już gotowa", "pl"},
      {"The order is ready for pickup", "en"},
      // English fillers count for no other language, and text without a clue is English.
      {"Um yes um", "en"},
      {"Okay", "en"},
      {"", "en"},
      {"12, 13!", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_dictation_language(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace murmurpad::text
