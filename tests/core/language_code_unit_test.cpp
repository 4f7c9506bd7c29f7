/*
 * Checks how a system language code is reduced to one of the interface languages, with English for
 * whatever has no match.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/language_settings.hpp"

namespace murmurpad::core {
namespace {

TEST(NormalizeLanguageCode, MapsSystemCodesToShippedInterfaceLanguages) {
  // Letter case is ignored, but the hyphen matters: "zh-TW" gives Traditional Chinese, while
  // "ZH_tw" falls through to the plain "zh" result. One-letter, empty and non-ASCII codes must
  // also reach "en" without failing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh-Hant-TW", "zh-Hant"},
      {"zh-Hant", "zh-Hant"},
      {"ZH-HANT", "zh-Hant"},
      {"zh-TW", "zh-Hant"},
      {"zh-HK", "zh-Hant"},
      {"zh-MO", "zh-Hant"},
      {"yue-zh-hk", "zh-Hant"},
      {"zh-Hans-CN", "zh-Hans"},
      {"zh", "zh-Hans"},
      {"ZH_tw", "zh-Hans"},
      {"en-US", "en"},
      {"pt-BR", "pt"},
      {"ja-JP", "ja"},
      {"KO", "ko"},
      {"fr-CA", "fr"},
      {"de", "de"},
      {"es-419", "es"},
      {"it", "it"},
      {"ru-RU", "ru"},
      {"nl-BE", "nl"},
      {"sv", "en"},
      {"x", "en"},
      {"", "en"},
      {"é", "en"},
      {"日本", "en"},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(normalize_language_code(code), expected) << "code: " << code;
  }
}

}  // namespace
}  // namespace murmurpad::core
