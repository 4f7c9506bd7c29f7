// The usage record of a finished dictation result, as the final output stage fills it and the
// "session_completed" event carries it.
#include "pipeline/session_completed.hpp"

#include <gtest/gtest.h>

namespace murmurpad::pipeline {
namespace {

// Both texts hold letters of two bytes, so the counts expected below show that characters are
// counted: "um grüß dich" is 12 characters in 14 bytes, and "Grüß dich!" is 10 in 12.
FinalOutput finished_output() {
  FinalOutput out;
  out.job.text = "um grüß dich";
  out.job.meta.model = "whisper-large-v3";
  out.job.meta.language = "de";
  out.job.meta.duration_ms = 2400;
  out.job.elapsed_ms = 810;
  FrontWindow window;
  window.app_name = "gedit";
  out.job.meta.front_window = window;
  out.final_text = "Grüß dich!";
  out.shortcut_mode = 1;
  return out;
}

TEST(SessionCompleted, APolishedResultNamesItsStyleAndTimings) {
  FinalOutput out = finished_output();
  out.editing.ai_stage = true;
  out.editing.style_id = "work-formal-2";
  out.editing.polish_provider = "openai";
  out.editing.polish_model = "gpt-4o-mini";
  out.editing.total_ms = 640;
  out.editing.first_token_ms = 120;
  // The facts arrive by position as success, typing time, total time and transcription provider,
  // which the event shows as true, 35, 1900 and "groq".
  const nlohmann::json params = telemetry::session_completed_params(
      session_completed_record(out, OutputFacts(true, 35, 1900, "groq")));
  // Comparing the whole object also catches a key that is added or left out. The style type is the
  // part of the id before its first dash, so "work-formal-2" gives "work".
  EXPECT_EQ(params, nlohmann::json::parse(R"({
    "mode": "batch", "success": true, "transcription_provider": "groq",
    "transcription_model": "whisper-large-v3", "language": "de", "polish_enabled": true,
    "polish_provider": "openai", "polish_model": "gpt-4o-mini", "polish_rejected": false,
    "app_name": "gedit", "style_type": "work", "style_id": "work-formal-2", "style_mode": "auto",
    "trigger_mode": "toggle", "input_char_count": 12, "output_char_count": 10,
    "audio_duration_ms": 2400, "transcription_ms": 810, "polish_total_ms": 640,
    "polish_first_token_ms": 120, "typing_ms": 35, "total_ms": 1900})"));
}

TEST(SessionCompleted, TheRecordsChoicesWithoutPolishOrWindow) {
  struct Case {
    std::string_view name;
    bool rejected;
    std::optional<std::string> style_id;
    std::uint8_t shortcut_mode;
    std::string_view polish_rejected;  // "" when absent
    std::string_view style_type;
    std::string_view style_mode;
    std::string_view trigger_mode;
  };
  // Without a dash the whole id is the style type, underscores included, so "email_formal" stays
  // in one piece. Together with the test above, the rows cover the shortcut modes 0 to 3 and the
  // missing one, which reads "unknown".
  const Case cases[] = {
      {"plain", false, std::nullopt, kNoShortcutMode, "", "none", "none", "unknown"},
      {"style without dash", false, "personal", 0, "", "personal", "specific", "hold"},
      {"rejected polish", true, "email_formal", 3, "true", "email_formal", "auto", "doubletap"},
      {"single or long", false, std::nullopt, 2, "", "none", "none", "singleorlong"},
  };
  for (const Case& c : cases) {
    FinalOutput out = finished_output();
    // A failed window read must still leave "app_name" in the event, as an empty text, and must
    // not stop the record from being built.
    out.job.meta.front_window = fail(std::string("Failed to get active window"));
    if (c.rejected) out.rejected_polished_text = "Hallo!";
    out.editing.style_id = c.style_id;
    out.shortcut_mode = c.shortcut_mode;
    const nlohmann::json params = telemetry::session_completed_params(
        session_completed_record(out, OutputFacts(false, 0, 5, "unknown")));
    // The key itself is checked first, because a result that never met the polishing step leaves
    // it out instead of sending false.
    EXPECT_EQ(params.contains("polish_rejected"), !c.polish_rejected.empty()) << c.name;
    if (!c.polish_rejected.empty()) {
      // The dumped form tells the JSON boolean true from a string, which would carry quotes.
      EXPECT_EQ(params["polish_rejected"].dump(), c.polish_rejected) << c.name;
    }
    // No row sets the AI stage flag, so the rejected text alone is enough to report polishing as
    // enabled.
    EXPECT_EQ(params["polish_enabled"], c.rejected) << c.name;
    EXPECT_EQ(params["style_type"], c.style_type) << c.name;
    EXPECT_EQ(params["style_mode"], c.style_mode) << c.name;
    EXPECT_EQ(params["trigger_mode"], c.trigger_mode) << c.name;
    EXPECT_EQ(params["app_name"], "") << c.name;
    EXPECT_EQ(params["success"], false) << c.name;
    EXPECT_FALSE(params.contains("error_type")) << c.name;
  }
}

}  // namespace
}  // namespace murmurpad::pipeline
