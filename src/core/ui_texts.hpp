// The back end's own interface texts, addressed by dotted keys ("error.timeout") in the twelve
// interface languages, and the labels of the translation target languages. English stands in for
// a language or key a table does not hold. Constant data and pure lookups, safe on any thread.
//
// The tray's and the invalid-audio notice's texts ("tray.*", "notification.*") also stand in the
// pages' dictionaries (ui/src/lib/i18n/<language>/tray.json and notification.json), whose key
// vocabulary holds them though no page shows them. The back end keeps its own because it builds
// the tray and the notice before any page has loaded, and without pages at all; what it shows is
// the wording, and tests/core/ui_texts_dictionaries_test.cpp holds the pages' copies equal to it
// in every page language.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/api_provider.hpp"

namespace murmurpad::core {

// The interface languages, English first.
inline constexpr std::array<std::string_view, 12> kUiLanguages = {
    "en", "zh-Hans", "zh-Hant", "ja", "ko", "fr", "de", "es", "it", "pt", "ru", "nl"};

// The languages the pages can be shown in: the twelve above and five for which the back end's own
// texts stand in English, but for the tray's in Arabic and Hindi. Any of them can be stored as the
// interface language.
inline constexpr std::array<std::string_view, 17> kPageLanguages = {
    "en", "zh-Hans", "zh-Hant", "ja", "ko", "fr", "de", "es", "it",
    "pt", "ru",      "nl",      "ar", "hi", "th", "tr", "vi"};

// Whether `code` is one of the page languages (exact, case-sensitive).
constexpr bool is_page_language(std::string_view code) {
  for (std::string_view language : kPageLanguages) {
    if (language == code) return true;
  }
  return false;
}

// The text of the key in the language (exact, case-sensitive code: "zh-Hans", "ja", ...), else
// its English text, else the key itself. Placeholders such as "{details}" are left for the
// caller to fill. "tray.menu.target_languages.<code>" answers the target-language label.
std::string translate_ui_text(std::string_view key, std::string_view language);

// The label of a translation target code ("pt-BR", "zh_TW", "auto") in the interface language,
// chosen leniently (zh_Hans and de-AT select their tables); an unknown code comes back trimmed.
std::string target_language_label(std::string_view ui_language, std::string_view code);

// The provider's shown name in the current interface language.
std::string localized_provider_name(ApiProvider provider);

struct QuitConfirmationTexts {
  std::string title;
  std::string message;
  std::string enable_and_quit;
  std::string just_quit;
  std::string cancel;
};

// The quit dialog's texts in the current interface language.
QuitConfirmationTexts quit_confirmation_texts();

}  // namespace murmurpad::core
