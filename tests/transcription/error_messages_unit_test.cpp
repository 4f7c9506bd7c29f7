// The user's message and settings shortcut for a failed transcription, the tidying of managed
// transcripts, and the batch model names of realtime models.
#include <gtest/gtest.h>

#include "core/ui_language.hpp"
#include "pipeline/transcript_cleanup.hpp"
#include "transcription/batch_dispatch.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/transcription_manager.hpp"

namespace murmurpad::transcription {
namespace {

// Feeds raw error texts to localize_transcription_error and suggest_error_action and compares what
// the user would read and which settings page is offered. The message depends on a shared
// interface language set through core::set_current_ui_language, so the order of calls matters: a
// language has to be set before the text that should use it is asked for. The first test sets none
// and expects English. Transcript tidying and batch model names are plain input and output checks
// without such state.
const BubbleAction kApiSettings{"action.open_api_settings", "open_api_settings"};
const BubbleAction kModelSettings{"action.open_model_settings", "open_model_settings"};

TEST(ErrorMessages, TheMessageAndTheShortcutFollowTheWordsOfTheError) {
  struct Case {
    std::string error;
    std::string message;
    std::optional<BubbleAction> action;
  };
  // Fifty characters is the longest unknown error shown whole. With the extra "y" it has 51, and
  // the expected message keeps the first 50 and adds "...".
  const std::string fifty(50, 'x');
  // Message and shortcut are judged separately, so they may point to different causes. "timeout
  // while loading the model" reads as a time-out yet leads to the model settings, while "the model
  // said no" gets the model message with no shortcut at all.
  const Case cases[] = {
      {"Connection refused", "Network connection failed. Please check your network and try again.",
       std::nullopt},
      {"HTTP 401 Unauthorized", "Invalid API key. Please check in Settings.", kApiSettings},
      // No key at all: nothing is wrong with a key, one is missing; the shortcut leads to it.
      {"No API key configured for provider: groq",
       "No API key is set yet. Add the key of your speech service under Models.", kApiSettings},
      {"Service Unavailable (503)", "Service temporarily unavailable. Please try again later.",
       kApiSettings},
      {"timeout while loading the model",
       "Request timed out. Please check your network and try again.", kModelSettings},
      {"model file not found", "Model loading failed. Please try again.", kModelSettings},
      {"the model said no", "Model loading failed. Please try again.", std::nullopt},
      {"请求超时", "Request timed out. Please check your network and try again.", std::nullopt},
      {"Too Many requests", "Too many requests. Please try again later.", std::nullopt},
      {"bad audio header", "Audio processing failed. Please try again.", std::nullopt},
      // The HTTP client's own words, with the address of a speech endpoint in them.
      {"request timed out (https://api.groq.com/openai/v1/audio/transcriptions): Operation timed "
       "out after 30000 milliseconds",
       "Request timed out. Please check your network and try again.", std::nullopt},
      {"transfer failed (https://api.groq.com/openai/v1/audio/transcriptions): Empty reply from "
       "server",
       "Network connection failed. Please check your network and try again.", std::nullopt},
      {fifty, "Transcription failed: " + fifty, std::nullopt},
      {fifty + "y", "Transcription failed: " + fifty + "...", std::nullopt},
      {"", "Transcription failed: ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localize_transcription_error(c.error), c.message) << c.error;
    EXPECT_EQ(suggest_error_action(c.error), c.action) << c.error;
  }
}

// The same error is looked up in several languages; an unrecognised text such as "weird" is
// appended to the translated prefix unchanged.
TEST(ErrorMessages, AreWrittenInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* error;
    std::string message;
  };
  const Case cases[] = {
      {"zh-Hans", "request timeout", "请求超时，请检查网络连接后重试"},
      {"zh-Hans", "weird", "转录失败: weird"},
      {"zh-Hant", "weird", "轉錄失敗: weird"},
      {"de", "weird", "Transkription fehlgeschlagen: weird"},
      {"fr", "weird", "Échec de la transcription : weird"},
      {"ru", "weird", "Ошибка транскрипции: weird"},
      {"de", "No API key configured for provider: groq",
       "Es ist noch kein API-Schlüssel gesetzt. Fügen Sie den Schlüssel Ihres Sprachdienstes unter "
       "Modelle hinzu."},
      {"de", "Connection refused",
       "Netzwerkverbindung fehlgeschlagen. Bitte prüfen Sie Ihr Netzwerk und versuchen Sie es "
       "erneut."},
      // Codes that are not exactly a table's fall back to English.
      {"zh", "weird", "Transcription failed: weird"},
      {"JA", "weird", "Transcription failed: weird"},
  };
  for (const Case& c : cases) {
    // localize_transcription_error takes no language of its own, so this must come before the
    // call, once per case.
    core::set_current_ui_language(c.language);
    EXPECT_EQ(localize_transcription_error(c.error), c.message) << c.language << " " << c.error;
  }
  core::set_current_ui_language("nl");
  EXPECT_EQ(localized_text("tray.tooltip.ready"), "Murmurpad - Klaar");
  core::set_current_ui_language("ko");
  EXPECT_EQ(localized_text("tray.tooltip.ready"), "Murmurpad - 대기 중");
  // Besides checking the English text, this leaves the shared language at English, which the test
  // of the English messages relies on if it runs later in the same process.
  core::set_current_ui_language("en");
  EXPECT_EQ(localized_text("tray.tooltip.ready"), "Murmurpad - Ready");
}

TEST(ManagedTranscripts, AreTrimmedWithOneMarkPerRunAndNoBlankBeforeAMark) {
  EXPECT_EQ(pipeline::clean_transcription_text("  hello , world!!  "), "hello, world!");
  // A run of different marks keeps its last one: "?!" becomes "!".
  EXPECT_EQ(pipeline::clean_transcription_text("Really?! Yes ."), "Really! Yes.");
  // Blanks before a mark go, but none is added after it, so "b :c" becomes "b:c".
  EXPECT_EQ(pipeline::clean_transcription_text("a ; b :c"), "a; b:c");
}

TEST(BatchModels, RealtimeModelsBecomeTheirBatchCounterparts) {
  // Outer blanks and case are ignored and the realtime ending is dropped.
  EXPECT_EQ(map_elevenlabs_batch_model(" Scribe_V2_Realtime "), "scribe_v2");
  // A name that is blank after trimming falls back to scribe_v1 rather than to an empty model
  // name.
  EXPECT_EQ(map_elevenlabs_batch_model("  "), "scribe_v1");
  EXPECT_EQ(map_elevenlabs_batch_model("Scribe_V1"), "scribe_v1");
}

}  // namespace
}  // namespace murmurpad::transcription
