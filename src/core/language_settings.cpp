/*
 * Reads the dictation language setting and, separately, reduces a language code to a shipped
 * interface language by testing the Chinese forms first and then the first two characters.
 */
#include "core/language_settings.hpp"

#include <array>

#include "core/text_setting.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::core {

Result<std::string> read_input_language() {
  auto path = settings_file_path("input_language.txt");
  if (!path) return fail(path.error());
  return read_setting_or(*path, "input language file", "auto");
}

std::string normalize_language_code(std::string_view code) {
  const std::string lower = unicode::to_lower(code);
  // Searched anywhere in the code and before the two-character test, where "zh-TW" would otherwise
  // become "zh-Hans".
  for (std::string_view traditional : {"zh-tw", "zh-hk", "zh-mo"}) {
    if (lower.find(traditional) != std::string::npos) return "zh-Hant";
  }
  if (lower.starts_with("zh-hant")) return "zh-Hant";

  // Cutting by scalars keeps a multi-byte character whole. "pt-BR" is cut to "pt"; a one-character
  // code gives "en".
  const std::u32string scalars = unicode::to_utf32(lower);
  if (scalars.size() < 2) return "en";
  const std::string prefix = unicode::to_utf8(std::u32string_view(scalars).substr(0, 2));
  if (prefix == "zh") return "zh-Hans";
  constexpr std::array<std::string_view, 9> kShipped = {"ja", "ko", "fr", "de", "es",
                                                        "it", "pt", "ru", "nl"};
  for (std::string_view shipped : kShipped) {
    if (prefix == shipped) return std::string(shipped);
  }
  return "en";
}

}  // namespace murmurpad::core
