// The user's message and settings shortcut for a failed transcription, the tidying of managed
// transcripts, and the batch model names of realtime models.
#include <gtest/gtest.h>

#include "transcription/batch_dispatch.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/transcription_manager.hpp"

namespace murmurpad::transcription {
namespace {

const BubbleAction kApiSettings{"action.open_api_settings", "open_api_settings"};
const BubbleAction kModelSettings{"action.open_model_settings", "open_model_settings"};

TEST(ErrorMessages, TheMessageAndTheShortcutFollowTheWordsOfTheError) {
  struct Case {
    std::string error;
    std::string message;
    std::optional<BubbleAction> action;
  };
  const std::string fifty(50, 'x');
  const Case cases[] = {
      {"Connection refused", "Network connection failed. Please check your network and try again.",
       std::nullopt},
      {"HTTP 401 Unauthorized", "Invalid API key. Please check in Settings.", kApiSettings},
      {"Service Unavailable (503)", "Service temporarily unavailable. Please try again later.",
       kApiSettings},
      {"timeout while loading the model",
       "Request timed out. Please check your network and try again.", kModelSettings},
      {"model file not found", "Model loading failed. Please try again.", kModelSettings},
      {"the model said no", "Model loading failed. Please try again.", std::nullopt},
      {"请求超时", "Request timed out. Please check your network and try again.", std::nullopt},
      {"Too Many requests", "Too many requests. Please try again later.", std::nullopt},
      {"bad audio header", "Audio processing failed. Please try again.", std::nullopt},
      {fifty, "Transcription failed: " + fifty, std::nullopt},
      {fifty + "y", "Transcription failed: " + fifty + "...", std::nullopt},
      {"", "Transcription failed: ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localize_transcription_error(c.error), c.message) << c.error;
    EXPECT_EQ(suggest_error_action(c.error), c.action) << c.error;
  }
}

TEST(ManagedTranscripts, AreTrimmedWithOneMarkPerRunAndNoBlankBeforeAMark) {
  EXPECT_EQ(clean_transcript("  hello , world!!  "), "hello, world!");
  EXPECT_EQ(clean_transcript("Really?! Yes ."), "Really! Yes.");
  EXPECT_EQ(clean_transcript("a ; b :c"), "a; b:c");
}

TEST(BatchModels, RealtimeModelsBecomeTheirBatchCounterparts) {
  EXPECT_EQ(normalize_qwen_model("qwen-asr"), "qwen3-asr-flash");
  EXPECT_EQ(normalize_qwen_model(" QWEN3-ASR-FLASH "), "qwen3-asr-flash");
  EXPECT_EQ(map_elevenlabs_batch_model(" Scribe_V2_Realtime "), "scribe_v2");
  EXPECT_EQ(map_elevenlabs_batch_model("  "), "scribe_v1");
  EXPECT_EQ(map_elevenlabs_batch_model("Scribe_V1"), "scribe_v1");
}

}  // namespace
}  // namespace murmurpad::transcription
