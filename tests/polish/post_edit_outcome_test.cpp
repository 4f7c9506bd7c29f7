/*
 * Pins down how a series of readings of a text field is judged after dictated text was put there.
 * The readings go through one state object on a fake clock, so the spacing between them is exact
 * and no test waits. Tracking goes on until the field turns blank or the time limit passes; the
 * text seen before that is then either learned from or ignored for a named reason. The last test
 * checks the measures of script and overlap directly.
 */
#include "polish/post_edit_outcome.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::polish {
namespace {

using namespace std::chrono_literals;

// The outcome of the readings taken `step` apart, or "none" while tracking goes on; Learn
// outcomes print their final text.
std::string outcome_of(const std::string& output, const std::vector<std::string>& readings,
                       std::chrono::milliseconds step = 200ms) {
  runtime::FakeClock clock;
  PostEditTextState state(output, clock.now());
  std::optional<PostEditOutcome> outcome;
  for (const auto& reading : readings) {
    // The first reading is taken at the very time the state was created, and each later one a step
    // after the one before.
    outcome = observe_post_edit_text(state, reading, clock.now());
    // The first outcome is final, so any readings after it are not used.
    if (outcome) break;
    clock.advance(step);
  }
  if (!outcome) return "none";
  if (const auto* learn = std::get_if<PostEditLearn>(&*outcome)) return "Learn:" + learn->final_text;
  return std::string(ignore_reason_name(std::get<PostEditIgnore>(*outcome).reason));
}

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// "<prefix><from> <prefix><from + 1> ... " up to `to`, exclusive.
std::string words(std::string_view prefix, int from, int to) {
  // Each word is followed by a space, the last one too, so the text learned from such a list ends
  // in a space.
  std::string text;
  for (int i = from; i < to; ++i) text += std::string(prefix) + std::to_string(i) + " ";
  return text;
}

TEST(PostEditOutcome, DecidesWhenTheFieldBecomesBlank) {
  struct Case {
    std::string name, output;
    std::vector<std::string> readings;
    std::chrono::milliseconds step;
    std::string outcome;
  };
  // Keeps 90 of the 100 words of the long output and replaces the last ten.
  const std::string long_edit = words("word", 0, 90) + words("other", 90, 100);
  const std::string sentence = "We shipped the new dictation build to the testers today";
  // The two deletion cases share their readings and differ only in pace: 200 ms apart they count
  // as clearing by hand, 1000 ms apart the last non-blank text "Hel" is learned. U+3000, the
  // ideographic space, counts as blank, and a single added space is already an append. "still
  // typing" never turns blank, so it has no outcome even though the text changed.
  const std::vector<Case> cases = {
      {"unchanged", "Hello world", {"Hello world", ""}, 200ms, "NoEdits"},
      {"deleted by hand", "Hello world", {"Hello world", "Hello wor", "Hel", ""}, 200ms,
       "ManualClear"},
      {"deleted slowly", "Hello world", {"Hello world", "Hello wor", "Hel", ""}, 1000ms,
       "Learn:Hel"},
      {"continued", "Hello world", {"Hello world and more", ""}, 200ms, "PureAppend"},
      {"trailing space", "Hello world", {"Hello world ", "\u3000"}, 200ms, "PureAppend"},
      {"corrected", "Hello world", {"Hallo world", ""}, 200ms, "Learn:Hallo world"},
      {"never any text", "Hello world", {" ", "x"}, 200ms, "NoContent"},
      {"still typing", "Hello world", {"Hello world", "Hello there"}, 200ms, "none"},
      {"other script", repeated("中", 40), {repeated("ab ", 20), ""}, 200ms, "UnrelatedContent"},
      {"nothing shared", repeated("a", 60), {repeated("b", 60), ""}, 200ms, "UnrelatedContent"},
      {"few words changed", sentence,
       {"We shipped the new dictation build to our testers yesterday", ""}, 200ms,
       "Learn:We shipped the new dictation build to our testers yesterday"},
      {"long, no shared word", repeated("alpha ", 100), {repeated("beta ", 120), ""}, 200ms,
       "UnrelatedContent"},
      {"long, most words shared", words("word", 0, 100), {long_edit, ""}, 200ms,
       "Learn:" + long_edit},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_of(c.output, c.readings, c.step), c.outcome) << c.name;
}

TEST(PostEditOutcome, TimesOutAfterTwoMinutesOnly) {
  runtime::FakeClock clock;
  PostEditTextState state("Hello world", clock.now());
  // Exactly 120 seconds is still within the limit, and one nanosecond more ends tracking even
  // though the text never changed.
  clock.advance(120s);
  EXPECT_FALSE(observe_post_edit_text(state, "Hello world", clock.now()));
  clock.advance(1ns);
  const auto outcome = observe_post_edit_text(state, "Hello world", clock.now());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(std::get<PostEditIgnore>(*outcome).reason, IgnoreReason::kTimeout);
}

TEST(PostEditOutcome, ABlankReadingShrinksOnlyWhenItIsShorter) {
  // "Hello world" → "Hello" → "" within the window: two shrinks, a hand deletion.
  EXPECT_EQ(outcome_of("Hello world", {"Hello world", "Hello", ""}), "ManualClear");
  // A blank reading as long as the one before is no shrink: one shrink only.
  EXPECT_EQ(outcome_of("Hello world", {"Hello world", "Hello", "     "}), "Learn:Hello");
  // The first reading has no earlier one to shrink from, so being shorter than the output does not
  // count. Only the step from five characters to two does, and a single shrink is no hand
  // deletion.
  EXPECT_EQ(outcome_of("Hello world", {"Hello", "  ", ""}, 200ms), "Learn:Hello");
}

TEST(PostEditOutcome, LogsWhyTextsLookUnrelated) {
  // Both checks end in the same ignore reason, so only the log tells which of them decided.
  log::ScopedCapture capture;
  outcome_of(repeated("中", 40), {repeated("ab ", 20), ""});
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "📝 [PostEdit] Language mismatch detected (output_cjk=1.00, "
                               "final_cjk=0.00), likely focus change"));
  // Both texts are in Latin script, so the language check lets them through and the overlap of 0
  // out of 60 characters decides.
  outcome_of(repeated("a", 60), {repeated("b", 60), ""});
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "📝 [PostEdit] Texts are unrelated (overlap_ratio=0.000 < 0.05, "
                               "output_len=60, final_len=60), likely focus change"));
}

TEST(PostEditOutcome, MeasuresScriptAndOverlap) {
  EXPECT_DOUBLE_EQ(cjk_ratio(""), 0.0);
  // Text without any visible character gives 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(cjk_ratio(" \t"), 0.0);
  // Spaces are left out of the count: two of five characters make 0.4, where counting the space
  // would give a third.
  EXPECT_DOUBLE_EQ(cjk_ratio("日本 abc"), 0.4);
  EXPECT_EQ(word_overlap("a bb ccc", "bb ccc dddd"), 4u);
  EXPECT_EQ(word_overlap("a b", "c d"), 0u);
  // The common characters need order but not adjacency: "BCBA" is one such sequence of four, while
  // the longest shared run has only two.
  EXPECT_EQ(lcs_length(U"ABCBDAB", U"BDCABA"), 4u);
  EXPECT_EQ(lcs_length(U"", U"abc"), 0u);
}

}  // namespace
}  // namespace murmurpad::polish
