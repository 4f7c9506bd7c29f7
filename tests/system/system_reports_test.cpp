// The texts of the developer reports: the focus report, the bubble report, themes and the
// diagnostics text.
#include <gtest/gtest.h>

#include "system/bubble_debug.hpp"
#include "system/diagnostic_commands.hpp"
#include "system/output_test_commands.hpp"
#include "system/transcription_test_command.hpp"
#include "system/window_commands.hpp"

namespace murmurpad::system {
namespace {

using platform::FocusBlockReason;
using platform::FocusSnapshot;
using platform::FocusTargetId;
using platform::TextAroundCursor;

// Checks the report texts and the test recording's WAV bytes by calling the functions directly
// with hand-built values, so no session, display or microphone is involved. Most expectations
// compare the complete text, which makes wording, line order and the way absent values print part
// of the contract. Missing values print as None and present ones as Some(…). The WAV test reads
// header fields and samples back from the bytes.
TEST(FocusReport, ShowsTheSnapshotTheCursorAndTheGatesOwnAnswer) {
  FocusSnapshot field;
  field.is_focused = true;
  field.is_editable = true;
  field.app_name = "text";
  // The quotes and the newline must come out escaped, or the title would break the
  // one-line-per-field layout.
  field.window_title = "Say \"hi\"\n";
  field.target_id = FocusTargetId{.pid = 42, .element_hash = 7, .app_id = std::nullopt};
  // No block reason as the last argument means the gate allows output.
  const std::string report =
      focus_report(field, TextAroundCursor{.text = "ab", .cursor_pos = 1}, std::nullopt);
  EXPECT_EQ(report,
            "=== Focus Detection Test ===\n"
            "is_focused: true\n"
            "is_editable: true (uses AT-SPI editable state)\n"
            "is_secure_input: false\n"
            "can_output (snapshot): true\n"
            "app_name: Some(\"text\")\n"
            "window_title: Some(\"Say \\\"hi\\\"\\n\")\n"
            "target_id: Some(Linux { pid: 42, element_hash: 7, app_id: None })\n"
            "\n"
            "=== Text Cursor Test (Supplementary) ===\n"
            "✅ get_text_around_cursor: SUCCESS\n"
            "   text: \"ab\"\n"
            "   cursor_pos: Some(1)\n"
            "\n"
            "=== Focus Gating Status ===\n"
            "focus_gating_enabled: true (always on)\n"
            "gate_result: ✅ CanOutput (allowed)\n"
            "\n"
            "=== Summary ===\n"
            "✅ Focus is valid. Text output would be allowed.");

  // The summary follows the gate, which took its own snapshot, not the one above.
  const std::string blocked =
      focus_report(FocusSnapshot{}, fail("No focused element"), FocusBlockReason::FocusLost);
  EXPECT_NE(blocked.find("is_focused: false\n"), std::string::npos);
  EXPECT_NE(blocked.find("target_id: None\n"), std::string::npos);
  EXPECT_NE(blocked.find("❌ get_text_around_cursor: FAILED\n   error: No focused element\n"),
            std::string::npos);
  EXPECT_NE(blocked.find("gate_result: ❌ Blocked (reason: focus_lost)"), std::string::npos);
  EXPECT_TRUE(blocked.ends_with("❌ Focus is invalid. Text output would be BLOCKED and pending."));

  // A failed snapshot ends the report after one line: neither the cursor error nor the gate's
  // answer is printed.
  EXPECT_EQ(focus_report(fail("no bus"), fail(""), std::nullopt),
            "❌ Failed to get focus snapshot: no bus");
}

TEST(BubbleReport, WritesTheStateFromBeforeTheShow) {
  // The position pair is x then y, and the size pair is width then height.
  EXPECT_EQ(bubble_debug_report(
                {.visible = false, .position = std::pair{1120, 1620}, .size = std::pair{640, 340}}),
            "Bubble window found and show() called. Visible: false, Position: "
            "Some(PhysicalPosition { x: 1120, y: 1620 }), Size: Some(PhysicalSize { width: 640, "
            "height: 340 })");
  EXPECT_EQ(bubble_debug_report({.visible = true, .position = std::nullopt, .size = std::nullopt}),
            "Bubble window found and show() called. Visible: true, Position: None, Size: None");
}

TEST(WindowTheme, OnlyTheExactWordsChooseATheme) {
  struct Case {
    const char* text;
    const char* chosen;
  };
  // Case is ignored but blanks are not trimmed: DARK chooses the dark theme, while " dark" chooses
  // none, just like an unknown word.
  for (const Case& c :
       {Case{"dark", "Some(Dark)"}, Case{"DARK", "Some(Dark)"}, Case{"Light", "Some(Light)"},
        Case{" dark", "None"}, Case{"", "None"}, Case{"system", "None"}}) {
    EXPECT_EQ(window_theme_text(parse_window_theme(c.text)), c.chosen) << c.text;
  }
}

TEST(Diagnostics, SixLinesWithTheCompilersShortName) {
  // The compiler version comes from the compiler building this test, so the expected text below
  // uses the same macro and holds for any version.
  const crash::BuildInfo build{.app_version = "1.8.7-nightly.4",
                               .git_commit = "0123456789ab",
                               .build_time_utc = "2026-12-16T03:00:00Z",
                               .compiler_version = __VERSION__,
                               .target_triple = "x86_64-linux-gnu"};
  EXPECT_EQ(diagnostics_text(build), std::string("Murmurpad diagnostics\nVersion: 1.8.7-nightly.4\n"
                                                 "Git commit: 0123456789ab\n"
                                                 "Build time (UTC): 2026-12-16T03:00:00Z\ngcc: ") +
                                         __VERSION__ + "\nTarget: x86_64-linux-gnu");
}

TEST(TranscriptionTestWav, SixteenKilohertzMonoWithSymmetricLimits) {
  // Samples are clamped to the range -1 to 1, scaled by 32767 and cut towards zero: 0.5 gives
  // 16383.5 and is stored as 16383, while -1.5 becomes -1 and is stored as -32767, never -32768.
  const float samples[] = {0.5F, -0.5F, 1.5F, -1.5F, 0.0F};
  const std::string wav = test_wav(samples);
  ASSERT_EQ(wav.size(), 44u + 2 * std::size(samples));
  // Reads two bytes, low byte first: 0x80 then 0x3e gives 0x3e80, or 16000. Going through unsigned
  // char keeps bytes of 0x80 and above from being sign-extended into the high bits.
  const auto u16 = [&wav](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(wav[at]) |
                                      (static_cast<unsigned char>(wav[at + 1]) << 8));
  };
  EXPECT_EQ(u16(22), 1u);  // channels
  // The sample rate is a 32-bit field, so its upper half is read from offset 26.
  EXPECT_EQ(u16(24) | (u16(26) << 16), 16000u);
  EXPECT_EQ(u16(34), 16u);  // bits per sample
  const std::int16_t expected[] = {16383, -16383, 32767, -32767, 0};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Samples start after the 44-byte header, two bytes each. The cast restores the sign: 49153
    // read as unsigned is -16383.
    EXPECT_EQ(static_cast<std::int16_t>(u16(44 + 2 * i)), expected[i]) << i;
  }
}

}  // namespace
}  // namespace murmurpad::system
