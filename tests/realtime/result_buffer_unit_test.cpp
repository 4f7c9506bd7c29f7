// The result buffer: the clean form of texts, the five lines, the store rule for previews on a
// fake clock, the final slot, promotion, and the audio-loss counters.
#include "realtime/result_buffer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "log/log.hpp"
#include "realtime/realtime_text.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;

// Each row pairs a raw text with its clean form. An end marker of either case becomes a space,
// except at the start or end of the text, before a space, or between Chinese characters. It does
// not look for a space before it, so "Hello. <end>How" comes out with two.
TEST(RealtimeText, CleanFormTable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The longest tag body that is removed has 20 characters: the row with 20 digits loses its tag
  // and the row with 21 keeps it. An empty "<>" and an unclosed "<" stay as text, and "<<a>" goes
  // as a whole because the tag runs from the first bracket.
  const Case cases[] = {
      {"", ""},
      {"A<b>B", "AB"},
      {"Hello.<end>How", "Hello. How"},
      {"Hello. <end>How", "Hello.  How"},
      {"Hello.<END>How", "Hello. How"},
      {"Hello.<End> How", "Hello. How"},
      {"你好<end>世界", "你好世界"},
      {"你好<end>World", "你好 World"},
      {"Hello.<end><x>World", "Hello. World"},
      {"<end>Start", "Start"},
      {"End<end>", "End"},
      {"a<>b", "a<>b"},
      {"a<123456789012345678901>b", "a<123456789012345678901>b"},
      {"a<12345678901234567890>b", "ab"},
      {"a<b", "a<b"},
      {"x<end><y", "x <y"},
      {"<<a>b", "b"},
      {"<新しい>語", "語"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_realtime_text(c.in), c.out) << c.in;
}

TEST(RealtimeText, LinesAreTrimmedAndTheLastFiveKept) {
  // The empty line between "one" and "two" is not counted, so the total is 8. That total is taken
  // before the cut to five lines, which drops "one", "two" and "three".
  RealtimeLines split = split_realtime_lines(" one \r\n\ntwo\nthree\n4\n5\n 6 \n7\n8\n");
  EXPECT_EQ(split.total, 8U);
  EXPECT_EQ(std::vector<std::string>(split.lines.begin(), split.lines.end()),
            (std::vector<std::string>{"4", "5", "6", "7", "8"}));
}

class Buffer : public ::testing::Test {
 protected:
  // The clock must be declared before the buffer, which is built with it and follows its later
  // advances.
  runtime::FakeClock clock;
  RealtimeResultBuffer buffer{"soniox", "realtime", clock};
};

// A preview is stored at once if it is longer, has more lines than the stored one or has more than
// five lines. Otherwise it must wait until 1.2 s after the last store.
TEST_F(Buffer, PreviewsThatAddNothingWaitForTheRefreshTime) {
  EXPECT_EQ(buffer.store_realtime_text("", false).text, "");
  EXPECT_EQ(buffer.store_realtime_text("hello world", false).text, "hello world");
  clock.advance(300ms);
  // Same length, one changed character: kept back within 1.2 s.
  RealtimeSnapshot skipped = buffer.store_realtime_text("hello worle", false);
  // The call returns what the buffer holds, not what was offered, so a preview that was kept back
  // shows up as the older text.
  EXPECT_EQ(skipped.text, "hello world");
  EXPECT_FALSE(skipped.is_final);
  // A shorter revision too, until 1.2 s have passed since the last store.
  EXPECT_EQ(buffer.store_realtime_text("hello", false).text, "hello world");
  clock.advance(900ms);
  // 300 ms + 900 ms is exactly 1,200 ms since "hello world" was stored, so the limit itself
  // already lets a preview through. The two refused previews did not restart the wait.
  EXPECT_EQ(buffer.store_realtime_text("hello", false).text, "hello");
  // More lines always pass; so does a longer text.
  EXPECT_EQ(buffer.store_realtime_text("a\nb", false).lines.size(), 2U);
  // The clock has not moved since the last store; the text passes because it grew from three
  // characters to four.
  EXPECT_EQ(buffer.store_realtime_text("a\nbc", false).text, "a\nbc");
  // More than five lines always pass, even when shorter.
  EXPECT_EQ(buffer.store_realtime_text("1\n2\n3\n4\n5\n6\n7\n8", false).lines.front(), "4");
  // This text has the same length and line count as the one before and comes at the same instant,
  // so only the rule for more than five lines lets it in.
  EXPECT_EQ(buffer.store_realtime_text("1\n2\n3\n4\n5\n6\n7\n9", false).lines.back(), "9");
}

// The slot holds one result: the second final replaces the first, which is never handed out.
TEST_F(Buffer, FinalsAreAlwaysStoredAndWaitInTheSlot) {
  (void)buffer.store_realtime_text("first final text", true);
  RealtimeSnapshot second = buffer.store_realtime_text("second<end>text", true);
  EXPECT_TRUE(second.is_final);
  std::optional<RealtimeFinalResult> result = buffer.take_final_result();
  ASSERT_TRUE(result);
  // The raw text keeps the end marker, while the text and the lines are built from the clean form.
  EXPECT_EQ(result->raw_text, "second<end>text");
  EXPECT_EQ(result->text, "second text");
  EXPECT_EQ(result->lines, (std::vector<std::string>{"second text"}));
  EXPECT_FALSE(result->ended_while_recording);
  // Taking the result empties the slot but leaves the live state alone, which still reports a
  // final afterwards.
  EXPECT_FALSE(buffer.take_final_result());
  EXPECT_TRUE(buffer.snapshot_realtime_state().is_final);
}

TEST_F(Buffer, PromotionUsesTheSlotFirstAndRefusesErrorsAndBlankText) {
  EXPECT_FALSE(buffer.promote_preview_in_buffer());
  (void)buffer.store_realtime_text("  \n ", false);
  // Text made only of white space counts as no text, so there is nothing to promote.
  EXPECT_FALSE(buffer.promote_preview_in_buffer());
  (void)buffer.store_realtime_text("a preview", false);
  std::optional<RealtimeFinalResult> promoted = buffer.promote_preview_in_buffer();
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->text, "a preview");
  // The buffer itself is unchanged: promotion works again, nothing waits in the slot.
  EXPECT_TRUE(buffer.promote_preview_in_buffer());
  EXPECT_FALSE(buffer.take_final_result());
  EXPECT_FALSE(buffer.snapshot_realtime_state().is_final);

  (void)buffer.store_realtime_text("the final", true);
  buffer.set_realtime_error("service failed");
  // A waiting final is handed out even though an error is set. This call also empties the slot, so
  // the next one falls back to the live text, and there the error makes it refuse.
  EXPECT_EQ(buffer.promote_preview_in_buffer()->text, "the final");
  EXPECT_FALSE(buffer.promote_preview_in_buffer());
  EXPECT_EQ(buffer.snapshot_realtime_state().error, "service failed");
}

// The losses are recorded after the final was stored, yet the result taken later must carry them.
TEST_F(Buffer, AudioLossMarksTheLiveStateAndTheWaitingResult) {
  buffer.mark_realtime_result_final();  // empty slot: nothing happens
  // A lag of zero chunks is no loss and must not mark the audio as unreliable.
  buffer.record_lagged_audio_chunks(0);
  EXPECT_FALSE(buffer.unreliable_audio());
  (void)buffer.store_realtime_text("done", true);
  buffer.record_dropped_audio_chunk();
  buffer.record_lagged_audio_chunks(std::numeric_limits<std::uint64_t>::max());
  // The counter is already at its maximum, so adding 5 must leave it there. Wrapping round would
  // give 4 and hide the loss.
  buffer.record_lagged_audio_chunks(5);
  // With a result waiting, this call sets its flag for having ended while recording; the same call
  // on the empty slot above left no trace.
  buffer.mark_realtime_result_final();
  EXPECT_EQ(buffer.dropped_chunks(), 1U);
  EXPECT_EQ(buffer.lagged_chunks(), std::numeric_limits<std::uint64_t>::max());
  std::optional<RealtimeFinalResult> result = buffer.take_final_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dropped_chunks, 1U);
  EXPECT_EQ(result->lagged_chunks, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(result->unreliable_audio);
  EXPECT_TRUE(result->ended_while_recording);
}

// The logged length of 31 is 19 characters, one line break and 11 characters. Tests that change
// the dictated text must change these numbers too.
TEST_F(Buffer, LogLinesCarryLengthsButNoDictatedText) {
  log::ScopedCapture capture;
  (void)buffer.store_realtime_text("my secret dictation\nsecond line", true);
  (void)buffer.store_realtime_text("another private preview", false);
  clock.advance(2s);
  (void)buffer.promote_preview_in_buffer();
  (void)buffer.promote_preview_in_buffer();
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[RT BUFFER] Stored final realtime result provider='soniox' "
                               "model='realtime' (len=31 chars, lines=2)"));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[RT BUFFER] Promoted preview to final provider='soniox' "
                               "model='realtime' (len=31 chars)"));
  // The search covers each captured record, not just the two expected above, so a new log line
  // that quotes either text fails here. "secret" comes from the final and "private" from the
  // preview.
  for (const log::Record& record : capture.records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("private"), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace murmurpad::realtime
