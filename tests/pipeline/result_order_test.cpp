// The result processor and the session output order: texts leave in the order the recordings
// started, cancelled sessions never leave, and a session whose result does not come holds the
// others back only until it is given up, while its late result still goes out.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "audio/cue_sounds.hpp"
#include "log/log.hpp"
#include "pipeline/result_processor.hpp"
#include "pipeline/session_output_order.hpp"
#include "runtime/fake_clock.hpp"
#include "support/run_io.hpp"

namespace murmurpad::pipeline {
namespace {

using murmurpad::testing::run_io;
using namespace std::chrono_literals;

// Pads the number to twelve digits, so session(7) ends in 000000000007. The ids have the shape of
// a UUID, yet are the same in each run and differ for different numbers.
core::SessionId session(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012d}", n);
}

// Tests drive a session through start(), transcribing() and result(), then read what left with
// sent(). Time comes from the fake clock and moves only when a test advances it, so the waiting
// limits are met exactly and without real delay.
class ResultOrder : public ::testing::Test {
 protected:
  ResultOrder() {
    // The state keeps a pointer to the clock. The clock is declared before the state and so
    // outlives it.
    state.clock = &clock;
    // The processor asks this hook what a session is doing. Tests steer the answer by writing to
    // the pool, and an id that was not started gives nullopt.
    state.hooks.session_state =
        [this](const core::SessionId& id) -> std::optional<PoolSessionState> {
      auto found = pool.find(id);
      if (found == pool.end()) return std::nullopt;
      return found->second;
    };
    // Cue sounds off: each cancel cue then leaves a log line to count.
    audio::set_beep_sounds_enabled(false);
  }

  // The order of these calls is the order in which texts must leave. The pool entry is written
  // first, so the hook already knows the session while it is being registered.
  void start(const core::SessionId& id) {
    pool[id] = PoolSessionState::Recording;
    run_io(register_session_output_order(id, state));
  }
  // From here on the session has an age: the ten-second stale limit and the one-hour expiry are
  // both counted from this mark.
  void transcribing(const core::SessionId& id) {
    pool[id] = PoolSessionState::Processing;
    run_io(mark_session_processing_started(id, state));
  }
  // The defaults describe a recording transcribed in one piece: segment 0 of 1, which is also the
  // last. Tests of several segments give all three values.
  Result<> result(const core::SessionId& id, std::string text, std::uint64_t index = 0,
                  std::uint64_t count = 1, bool last = true) {
    TranscriptionResultMessage message;
    message.text = std::move(text);
    message.meta.language = "en";
    message.meta.session_id = id;
    message.segment_index = index;
    message.meta.segment_count = count;
    message.is_last_segment = last;
    return run_io(handle_result_message(std::move(message), state));
  }
  // The texts handed to the text output task so far, in order, taken as its stage takes them.
  std::vector<std::string> sent() {
    std::vector<std::string> texts;
    // Taking the jobs empties the channel, so a second call returns only what was sent since the
    // first.
    while (auto job = state.output_receiver->try_recv()) {
      // The counter is lowered here because has_pending_results() also looks at jobs that are
      // queued but not yet taken. Without this, pending() would stay true after the texts were
      // read.
      state.queued_output_jobs.fetch_sub(1);
      texts.push_back(job->text);
    }
    return texts;
  }
  // Counts the log line that stands in for the sound. It works only while the constructor's switch
  // keeps cue sounds off.
  std::size_t cancel_cues() const {
    std::size_t n = 0;
    for (const auto& record : capture.records()) {
      if (record.message == "beep disabled, skip cancel beep") ++n;
    }
    return n;
  }
  bool pending() { return run_io(has_pending_results(state)); }

  log::ScopedCapture capture;
  runtime::FakeClock clock;
  ResultProcessorState state;
  std::map<core::SessionId, PoolSessionState> pool;
};

// The second result comes first and is held. The arrival of the first then releases both, and a
// normal wait like this one plays no cancel cue.
TEST_F(ResultOrder, ALaterSessionsResultWaitsForTheEarlierOne) {
  start(session(1));
  start(session(2));
  transcribing(session(1));
  transcribing(session(2));
  ASSERT_TRUE(result(session(2), "second"));
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(result(session(1), "first"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(cancel_cues(), 0u);
}

TEST_F(ResultOrder, AStaleSessionIsGivenUpAndItsLateResultStillGoesOut) {
  start(session(1));
  start(session(2));
  transcribing(session(1));
  // Session 1 began transcribing at 0 s and session 2 begins at 10 s, so the two ages differ and
  // only the first can pass the limit in the next step.
  clock.advance(10s);
  transcribing(session(2));
  // Ten whole seconds are not yet stale.
  ASSERT_TRUE(result(session(2), "second"));
  EXPECT_TRUE(sent().empty());
  // At 11 s session 1 is over the limit, while session 2 is one second old and already has its
  // result. The third result then lets both waiting texts out, with one cue for the session given
  // up.
  clock.advance(1s);
  start(session(3));
  transcribing(session(3));
  ASSERT_TRUE(result(session(3), "third"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(cancel_cues(), 1u);

  // Giving a session up frees the order but does not cancel it. Its text goes out by itself, after
  // the later ones, and leaves no pending work behind.
  ASSERT_TRUE(result(session(1), "first, late"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"first, late"}));
  EXPECT_FALSE(pending());
}

TEST_F(ResultOrder, ASessionWhoseRecordingWentIdleIsGivenUpAtOnce) {
  start(session(1));
  start(session(2));
  // The recording ended without ever being marked as transcribing, so no result can be expected.
  // The clock is not advanced, which shows that this case does not wait for the stale limit.
  pool[session(1)] = PoolSessionState::Idle;
  transcribing(session(2));
  ASSERT_TRUE(result(session(2), "second"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(cancel_cues(), 1u);
}

TEST_F(ResultOrder, ARecordingSessionHoldsLaterOnesUntilItsResultComes) {
  start(session(1));
  start(session(2));
  transcribing(session(2));
  ASSERT_TRUE(result(session(2), "second"));
  // Thirty seconds are well beyond the ten allowed to a transcribing session, but session 1 is
  // still recording and has not been marked as transcribing. Its user may simply be speaking for
  // longer.
  clock.advance(30s);
  EXPECT_TRUE(sent().empty());
  transcribing(session(1));
  ASSERT_TRUE(result(session(1), "first"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ResultOrder, ACancelledSessionsResultNeverGoesOutNorHoldsOthersBack) {
  start(session(1));
  start(session(2));
  transcribing(session(1));
  transcribing(session(2));
  // The cancelled session leaves the order at once, so session 2 does not wait for it. The
  // cancelled result that follows is skipped with a log line and reported as success, not as an
  // error.
  run_io(cancel_session_output(session(1), state));
  ASSERT_TRUE(result(session(1), "cancelled text"));
  ASSERT_TRUE(result(session(2), "second"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"second"}));
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "[RESULT PIPELINE] Skipping transcription result for cancelled session " + session(1)));

  // The same id started again is no longer cancelled.
  start(session(1));
  transcribing(session(1));
  ASSERT_TRUE(result(session(1), "again"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"again"}));
}

TEST_F(ResultOrder, ACleanedUpSessionsResultIsDropped) {
  start(session(1));
  transcribing(session(1));
  // Removing a session differs from cancelling it: the id is merely absent from the order, and the
  // log names that reason. It also differs from giving up a stale session, whose late result still
  // goes out.
  run_io(remove_session_from_order(session(1), state));
  ASSERT_TRUE(result(session(1), "too late"));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(capture.contains(log::Level::info, "[RESULT PIPELINE] Session " + session(1) +
                                                     " not in order queue (cancelled or expired); "
                                                     "cleaning up UI"));
}

TEST_F(ResultOrder, TheCancelledSetKeepsTheLast128Sessions) {
  EXPECT_FALSE(run_io(is_session_cancelled(session(0), state)));
  // Numbers 0 to 128 make 129 sessions, one more than the set keeps, so the oldest, session 0,
  // drops out.
  for (int n = 0; n <= 128; ++n) run_io(mark_session_cancelled(session(n), state));
  // Marking an id twice must not use a second place. If it did, session 1 would be pushed out and
  // the check on it below would fail.
  run_io(mark_session_cancelled(session(128), state));
  EXPECT_FALSE(run_io(is_session_cancelled(session(0), state)));
  EXPECT_TRUE(run_io(is_session_cancelled(session(1), state)));
  EXPECT_TRUE(run_io(is_session_cancelled(session(128), state)));
}

TEST_F(ResultOrder, SessionsExpireAfterAnHourOfTranscription) {
  start(session(1));
  start(session(2));
  transcribing(session(1));
  // An age equal to the limit is kept, and one second more removes the session. Session 2 was
  // never marked as transcribing, so it has no age to expire and moves to the front.
  clock.advance(3600s);
  run_io(expire_stale_sessions(3600s, state));
  EXPECT_EQ(run_io(output_queue_front(state)), session(1));
  clock.advance(1s);
  run_io(expire_stale_sessions(3600s, state));
  EXPECT_EQ(run_io(output_queue_front(state)), session(2));
}

// Three things count as pending: a session in the order, segments still being collected, and a job
// sent but not yet taken. The steps leave one of them at a time, so each is seen to be enough by
// itself.
TEST_F(ResultOrder, PendingWorkIsSeenUntilTheTextOutputStageTakesTheJob) {
  EXPECT_FALSE(pending());
  start(session(1));
  EXPECT_TRUE(pending());  // registered
  transcribing(session(1));
  ASSERT_TRUE(result(session(1), "part", 0, 2, false));
  // With the session out of the order, the unfinished collection is the only thing left that can
  // keep work pending.
  run_io(remove_session_from_order(session(1), state));
  EXPECT_TRUE(pending());  // segments being collected
  // Cancelling also discards the segments collected so far, even though the session had already
  // left the order.
  run_io(cancel_session_output(session(1), state));
  EXPECT_FALSE(pending());

  start(session(2));
  transcribing(session(2));
  ASSERT_TRUE(result(session(2), "whole"));
  EXPECT_TRUE(pending());  // sent, not yet taken
  EXPECT_EQ(state.queued_output_jobs.load(), 1u);
}

TEST_F(ResultOrder, SegmentsMergeInIndexOrderAndLateStraysAreDropped) {
  start(session(1));
  transcribing(session(1));
  // The segments arrive as 2, 0, 1, and the last flag comes with index 1. The flag therefore ends
  // the collection, while the index decides the place in the text.
  ASSERT_TRUE(result(session(1), "gamma", 2, 3, false));
  ASSERT_TRUE(result(session(1), "alpha", 0, 3, false));
  ASSERT_TRUE(result(session(1), "beta", 1, 3, true));
  EXPECT_EQ(sent(), (std::vector<std::string>{"alpha beta gamma"}));
  // A segment after the last one starts no collection that would keep work pending for good.
  ASSERT_TRUE(result(session(1), "stray", 3, 4, false));
  EXPECT_FALSE(pending());
}

TEST_F(ResultOrder, PreTranscribedTextMergesWithTheBatchText) {
  struct Case {
    std::string early;
    std::string batch;
    std::string expected;
  };
  // Equal texts must not be doubled, and blanks at the edges do not make them different. When one
  // side is blank, the other is used alone.
  const std::vector<Case> cases = {
      {" hello world ", "hello world", "hello world"},
      {"hello world", "  ", "hello world"},
      {"   ", "batch only", "batch only"},
  };
  // Each case gets an id of its own, so nothing kept for an earlier session can affect the next.
  int n = 10;
  for (const Case& c : cases) {
    start(session(n));
    transcribing(session(n));
    // The early text has to be in the cache before the result arrives, because the merge happens
    // while that result is handled.
    state.pre_transcribed_cache[session(n)] = PreTranscribedEntry{c.early, "eager"};
    ASSERT_TRUE(result(session(n), c.batch));
    EXPECT_EQ(sent(), (std::vector<std::string>{c.expected})) << "early «" << c.early << "»";
    ++n;
  }
}

TEST_F(ResultOrder, AnEmptyResultFreesTheOrderAndHidesTheBubble) {
  std::vector<std::string> hides;
  state.hooks.app_available = true;
  // The hook is stored in the state, so the lambda's captures stay alive while its coroutine runs.
  state.hooks.request_bubble_hide = [&](std::string reason,
                                        core::SessionId) -> asio::awaitable<Result<>> {
    hides.push_back(reason);
    co_return Result<>();
  };
  start(session(1));
  start(session(2));
  transcribing(session(1));
  transcribing(session(2));
  ASSERT_TRUE(result(session(2), "second"));
  // A result of whitespace counts as empty: nothing is sent for it, but the bubble still has to be
  // hidden because no output will do so.
  ASSERT_TRUE(result(session(1), " \n "));
  EXPECT_EQ(sent(), (std::vector<std::string>{}));
  EXPECT_EQ(hides, (std::vector<std::string>{"empty-result"}));
  // The session after the empty one goes with the next hand-over.
  start(session(3));
  transcribing(session(3));
  ASSERT_TRUE(result(session(3), "third"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"second", "third"}));
}

// Previews fall at 0 ms, 1000 ms and at the end. "two" comes after 400 ms and is held back, yet
// appears in the next preview, since each shows the whole text so far. "four" comes with no time
// passed and is shown because it is last.
TEST_F(ResultOrder, PreviewsComeAtMostOnceASecondAndTheLastAlways) {
  std::vector<std::string> previews;
  state.hooks.app_available = true;
  state.hooks.emit_transcription_update = [&](std::string text, bool, core::SessionId) {
    previews.push_back(std::move(text));
  };
  start(session(1));
  transcribing(session(1));
  ASSERT_TRUE(result(session(1), "one", 0, 4, false));
  clock.advance(400ms);
  ASSERT_TRUE(result(session(1), "two", 1, 4, false));
  clock.advance(600ms);
  ASSERT_TRUE(result(session(1), "three", 2, 4, false));
  ASSERT_TRUE(result(session(1), "four", 3, 4, true));
  EXPECT_EQ(previews, (std::vector<std::string>{"one", "one two three", "one two three four"}));
}

}  // namespace
}  // namespace murmurpad::pipeline
