/*
 * Checks the six language patterns by counting their matches in sample texts, and checks that
 * stores share one set of them. count() runs the six patterns over the same text, so a row also
 * shows which classes must stay at zero.
 */
#include "telemetry/language_patterns.hpp"

#include <gtest/gtest.h>

#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {
namespace {

struct Counts {
  std::size_t zh, ja, ko, de, fr, es;
  bool operator==(const Counts&) const = default;
};

Counts count(std::string_view text) {
  const LanguagePatterns& p = language_patterns();
  return {p.zh.find_all(text).size(), p.ja.find_all(text).size(), p.ko.find_all(text).size(),
          p.de.find_all(text).size(), p.fr.find_all(text).size(), p.es.find_all(text).size()};
}

TEST(LanguagePatterns, EachMatchCountsOneCharacterOfItsClass) {
  struct Case {
    std::string_view text;
    Counts counts;
  };
  // A letter used by several languages raises several counts. In the row with "¿Señor? ¡Ü!"
  // Spanish gets four (¿, ñ, ¡, Ü), while German and French get one each for the Ü.
  const Case cases[] = {
      {"Hello world 123!", {0, 0, 0, 0, 0, 0}},
      {"日本語のテキスト", {3, 5, 0, 0, 0, 0}},
      {"한국어 문장", {0, 0, 5, 0, 0, 0}},
      {"汉字", {2, 0, 0, 0, 0, 0}},
      // ö is German and French, ß only German.
      {"Größe", {0, 0, 0, 2, 1, 0}},
      // é is French and Spanish.
      {"Café", {0, 0, 0, 0, 1, 1}},
      {"¿Señor? ¡Ü!", {0, 0, 0, 1, 1, 4}},
      {"çà ÇÀ", {0, 0, 0, 0, 4, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.text), c.counts) << c.text;
}

TEST(LanguagePatterns, AreBuiltOnceAndSharedByEveryStore) {
  const auto first = make_user_stats_store();
  const auto second = make_user_stats_store();
  EXPECT_EQ(&first->language_patterns(), &second->language_patterns());
  EXPECT_EQ(&first->language_patterns(), &language_patterns());
}

}  // namespace
}  // namespace murmurpad::telemetry
