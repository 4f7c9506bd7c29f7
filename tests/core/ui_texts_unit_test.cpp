// The back end's texts and target-language labels: language selection, fallbacks to English and
// the lenient label lookup.
#include <gtest/gtest.h>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"

namespace murmurpad::core {
namespace {

// One expected answer of a lookup. The label test further down reuses it with `key` holding the
// target-language code and `language` the interface language.
struct TextCase {
  std::string_view key;
  std::string_view language;
  std::string_view text;
};

TEST(UiTexts, TextsOfTheTwelveLanguagesAndTheirFallbacks) {
  // Interface languages are matched exactly here: "zh-Hant" has its own text, while "zh-hant",
  // "en-US" and the empty tag get the English one. A key that is not known comes back unchanged,
  // and keys too are compared with case and spaces intact. Placeholders such as {details} stay in
  // the text for the caller to fill. A target-language key with no code after its last dot gives
  // an empty text, unlike other unknown keys.
  const TextCase cases[] = {
      {"tray.menu.quit", "zh-Hant", "結束程式"},
      {"tray.menu.quit", "zh-hant", "Quit"},
      {"tray.menu.quit", "en-US", "Quit"},
      {"tray.menu.quit", "zh-CN", "Quit"},
      {"tray.menu.quit", "EN", "Quit"},
      {"tray.menu.quit", "", "Quit"},
      {"Tray.menu.home", "de", "Tray.menu.home"},
      {"tray.menu.home ", "fr", "tray.menu.home "},
      {"no.such.key", "ja", "no.such.key"},
      {"tray.menu.home", "it", "Home"},
      {"tray.menu.home", "nl", "Home"},
      {"tray.menu.support", "de", "Support / Feedback"},
      {"tray.menu.target_language", "zh-Hans", "Google 翻译"},
      {"tray.menu.target_language", "zh-Hant", "Google 翻譯"},
      {"tray.menu.target_language", "ru", "Google Translate"},
      {"tray.menu.model_provider", "en", "Model Provider"},
      {"tray.menu.model_provider", "zh-Hans", "模型提供商"},
      {"tray.menu.model_provider", "de", "Modellanbieter"},
      {"tray.menu.current", "ko", "현재"},
      {"tray.menu.current", "fr", "Current"},
      {"tray.menu.no_api_key", "zh-Hant", "無API密鑰"},
      {"tray.menu.no_api_key", "es", "No API Key"},
      {"tray.menu.enable_auto_enter", "pt", "Enable Auto Enter"},
      {"provider.volcanoengine", "ko", "볼케이노 엔진"},
      {"provider.qwen", "zh-Hant", "通義千問"},
      {"provider.local", "ja", "Local Models"},
      {"tray.tooltip.ready", "ko", "Murmurpad - 대기 중"},
      {"tray.tooltip.invalid_audio", "en", "\u26a0\ufe0f Invalid Audio - Only Silence Detected"},
      {"tray.tooltip.recording", "nl", "🔴 Opnemen..."},
      {"tray.tooltip.transcribing", "ja", "🤖 変換中..."},
      {"notification.invalid_audio.title", "de", "Ungültiges Audio"},
      {"notification.invalid_audio.body", "de",
       "Aufnahme enthält nur Stille, Spracherkennung übersprungen"},
      {"notification.invalid_audio.body", "zh-Hans", "录音中仅检测到静音，已跳过语音识别"},
      {"error.transcription_failed", "fr", "Échec de la transcription : {details}"},
      {"error.network_request_failed", "zh-Hant", "網路請求失敗: {details}。請稍後重試"},
      {"quitConfirmation.justQuit", "ja", "Just Quit"},
      {"quitConfirmation.enableAndQuit", "zh-Hant", "啟用並退出"},
      {"tray.menu.target_languages.zh_TW", "ja", "中国語（繁体字）"},
      {"tray.menu.target_languages.", "ja", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(translate_ui_text(c.key, c.language), c.text) << c.key << " in " << c.language;
  }
}

TEST(UiTexts, EveryLanguageAnswersEveryEnglishKeyWithSomeText) {
  const std::string_view keys[] = {"tray.menu.home",
                                   "tray.menu.paste_last_result",
                                   "audio.error.invalid_recording",
                                   "error.api_key",
                                   "language.auto",
                                   "quitConfirmation.message"};
  // The loop accepts the English fallback as an answer; it guards against a language for which a
  // key finds nothing.
  for (std::string_view language : kUiLanguages) {
    for (std::string_view key : keys) {
      const std::string text = translate_ui_text(key, language);
      EXPECT_FALSE(text.empty());
      // A failed lookup returns the key itself, so a text that differs from its key shows that one
      // was found.
      EXPECT_NE(text, key) << key << " in " << language;
    }
  }
  // Shows that Russian has a text of its own here, which the loop above could not tell from a
  // fallback.
  EXPECT_NE(translate_ui_text("tray.menu.paste_last_result", "ru"),
            translate_ui_text("tray.menu.paste_last_result", "en"));
}

TEST(UiTexts, TargetLanguageLabelsAreChosenLeniently) {
  // Target codes are trimmed, also of the wide space U+3000, and compared without case; a region
  // may be dropped, so "pt-BR" finds Portuguese and "de-" German. "zh-HK" does not fall back to
  // another Chinese and comes back as given. The interface tag is loosened too: "de_AT" reads as
  // German and "zh_Hans" as "zh-Hans", but "zh-CN" ends at English.
  const TextCase cases[] = {
      {"pt-BR", "en", "Portuguese"},
      {"ZH-cn", "en", "Chinese (Simplified)"},
      {"source", "en", "🌐 Auto Detect"},
      {"  fr  ", "en", "French"},
      {"\u3000ja\u3000", "en", "Japanese"},
      {"de-", "en", "German"},
      {"zh-HK", "en", "zh-HK"},
      {"-x", "en", "-x"},
      {"disable", "en", "disable"},
      {"AUTO", "zh-Hans", "🌐 自动检测"},
      {"ja", "de_AT", "Japanisch"},
      {"ja", "zh-CN", "Japanese"},
      {"ja", "zh_Hans", "日语"},
      {"zh_TW", "nl", "Chinees (Traditioneel)"},
      {"   ", "en", ""},
  };
  for (const TextCase& c : cases) {
    // The arguments look swapped but are not: the interface language goes first, then the target
    // code kept in `key`.
    EXPECT_EQ(target_language_label(c.language, c.key), c.text) << c.key << " in " << c.language;
  }
}

TEST(UiTexts, ProviderNamesAndQuitTextsFollowTheCurrentLanguage) {
  // These functions take no language argument and read the process-wide value, so it has to be set
  // before each group of checks.
  set_current_ui_language("ko");
  EXPECT_EQ(localized_provider_name(ApiProvider::VolcanoEngine), "볼케이노 엔진");
  EXPECT_EQ(localized_provider_name(ApiProvider::Soniox), "Soniox");
  set_current_ui_language("zh-Hans");
  EXPECT_EQ(quit_confirmation_texts().title, "释放本地模型内存？");
  EXPECT_EQ(quit_confirmation_texts().cancel, "取消");
  set_current_ui_language("ja");
  // Japanese has no text for this button, so the English one shows.
  EXPECT_EQ(quit_confirmation_texts().enable_and_quit, "Enable & Quit");
  // Later tests in the same process would otherwise see Japanese.
  set_current_ui_language("en");
}

}  // namespace
}  // namespace murmurpad::core
