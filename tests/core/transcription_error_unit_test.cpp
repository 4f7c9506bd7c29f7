/*
 * Pins the text forms of a transcription error: the name of its kind, the one-line debug text and
 * the pretty form. A kind without data prints as its bare name in both forms, while an audio
 * processing error carries a message that is printed quoted and escaped. The expected texts are
 * literals, so a change in wording, escaping or enumerator order fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/transcription_error.hpp"

namespace murmurpad::core {
namespace {

using Kind = TranscriptionError::Kind;

TEST(TranscriptionErrorTest, DebugTextOfDatalessKindsIsTheName) {
  EXPECT_EQ(debug_text(TranscriptionError(Kind::NetworkTimeout)), "NetworkTimeout");
  EXPECT_EQ(debug_text(TranscriptionError(Kind::DuplicateTask)), "DuplicateTask");
  EXPECT_EQ(debug_text_pretty(TranscriptionError(Kind::QueueFull)), "QueueFull");
  // A message given to a kind without data is not kept.
  const TranscriptionError timeout(Kind::NetworkTimeout, "ignored");
  EXPECT_EQ(timeout.message(), "");
  EXPECT_EQ(timeout, TranscriptionError(Kind::NetworkTimeout));
}

TEST(TranscriptionErrorTest, NamesFollowTheEnumeration) {
  const char* names[] = {"NetworkTimeout",  "ApiRateLimit",         "ApiQuotaExceeded",
                         "InvalidApiKey",   "AudioProcessingError", "InvalidAudioFormat",
                         "AudioTooShort",   "AudioTooLong",         "QueueFull",
                         "QueueShutdown",   "TaskCancelled",        "InsufficientMemory",
                         "DiskSpaceError",  "PermissionDenied",     "SessionNotFound",
                         "InvalidSequence", "DuplicateTask"};
  // The index is cast straight to Kind, so the table has to follow the enumerators in order from
  // 0, and the bound 17 has to match its length.
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(transcription_error_name(static_cast<Kind>(i)), names[i]);
  }
}

TEST(TranscriptionErrorTest, AudioProcessingErrorQuotesAndEscapesItsMessage) {
  struct Case {
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {"decode failed", R"(AudioProcessingError("decode failed"))"},
      {"", R"(AudioProcessingError(""))"},
      {"say \"hi\" \\ now", R"(AudioProcessingError("say \"hi\" \\ now"))"},
      {"a\nb\r\tc", R"(AudioProcessingError("a\nb\r\tc"))"},
      {std::string("nul\0x", 5), R"(AudioProcessingError("nul\0x"))"},
      {"bell\x07 esc\x1b del\x7f", R"(AudioProcessingError("bell\u{7} esc\u{1b} del\u{7f}"))"},
      {"it's 语音 ok", R"(AudioProcessingError("it's 语音 ok"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_text(TranscriptionError::audio_processing(c.message)), c.expected);
  }
}

TEST(TranscriptionErrorTest, PrettyFormPutsTheMessageOnItsOwnLine) {
  EXPECT_EQ(debug_text_pretty(TranscriptionError::audio_processing("upload \"x\" timed out")),
            "AudioProcessingError(\n    \"upload \\\"x\\\" timed out\",\n)");
}

}  // namespace
}  // namespace murmurpad::core
