// The realtime text's reuse: how long a task waits for it, when it is trusted, and how the batch
// dispatch's errors are classified. On a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "transcription/realtime_reuse.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using Kind = core::TranscriptionError::Kind;

// Checks the rules for reusing a realtime transcript first as plain functions, then inside
// transcribe_with_realtime_or_batch. In the flow tests a result is stored under the task's session
// id, the task looks for it while sleeping on a fake clock, and a dispatcher that records its
// calls stands in for the batch service. Results must be stored before the task starts, and the
// clock may be advanced only once the task is asleep on it. Log lines are captured to tell which
// path was taken.
TEST(RealtimeReuse, TheWaitGrowsBySecondForEveryFullTenSecondsOfRecording) {
  // Sixty attempts are the base and each full ten seconds adds twenty: 25 s holds two full tens,
  // so 60 + 40 = 100. At 50 ms per attempt, twenty attempts are the extra second.
  EXPECT_EQ(realtime_wait_attempts(9'999), 60u);
  EXPECT_EQ(realtime_wait_attempts(10'000), 80u);
  EXPECT_EQ(realtime_wait_attempts(25'000), 100u);
}

TEST(RealtimeReuse, AResultIsJudgedByItsFlagsItsTextAndItsLength) {
  struct Case {
    RealtimeFinalResult result;
    std::uint64_t duration_ms;
    // Empty means that the result is accepted.
    std::optional<std::string_view> rejection;
  };
  // The flags are judged before the text, and with both set "ended_while_recording" wins. The
  // least length grows with the recording: none at 5999 ms, 6 characters at 6000, 8 at 12000 and
  // 10 at 15000. Outer blanks do not count, so " 12345678 " has just the 8 it needs.
  const Case cases[] = {
      {{"fine text", "", "", true, true}, 3000, "ended_while_recording"},
      {{"fine text", "", "", false, true}, 3000, "unreliable_audio"},
      {{" \n\t ", "", "", false, false}, 3000, "empty"},
      {{"a", "", "", false, false}, 5999, std::nullopt},
      {{"12345", "", "", false, false}, 6000, "too_short"},
      {{"123456", "", "", false, false}, 6000, std::nullopt},
      {{"1234567", "", "", false, false}, 12000, "too_short"},
      {{" 12345678 ", "", "", false, false}, 12000, std::nullopt},
      {{"123456789", "", "", false, false}, 15000, "too_short"},
      {{"1234567890", "", "", false, false}, 15000, std::nullopt},
      {{"你好世界你好", "", "", false, false}, 6000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.text + " at " + std::to_string(c.duration_ms));
    EXPECT_EQ(realtime_rejection(c.result, c.duration_ms), c.rejection);
  }
}

TEST(RealtimeReuse, BatchErrorsAreClassifiedByCaseSensitiveWords) {
  struct Case {
    std::string text;
    core::TranscriptionError error;
  };
  // The order of the checks matters: a text with both "timeout" and "rate limit" is a time-out.
  // Words match anywhere, so "monkey" contains "key", but "Key" and "Timeout" with a capital do
  // not match and stay audio errors that keep their text.
  const Case cases[] = {
      {"request timeout after rate limit", core::TranscriptionError(Kind::NetworkTimeout)},
      {"hit the rate limit", core::TranscriptionError(Kind::ApiRateLimit)},
      {"quota used up", core::TranscriptionError(Kind::ApiQuotaExceeded)},
      {"monkey business", core::TranscriptionError(Kind::InvalidApiKey)},
      {"Key refused", core::TranscriptionError::audio_processing("Key refused")},
      {"Timeout", core::TranscriptionError::audio_processing("Timeout")},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_batch_error(c.text), c.error) << c.text;
}

class RealtimeFlow : public ::testing::Test {
 protected:
  // Runs the task on the global runtime, which leaves the test's own thread free to move the clock
  // or to block in wait().
  template <class T>
  runtime::JoinHandle<T> start(boost::asio::awaitable<T> task) {
    return runtime::spawn(runtime::global().executor(), std::move(task));
  }
  TranscriptionTask task(std::string provider, std::string model, std::uint64_t duration_ms) {
    TranscriptionTask t;
    t.request.provider_id = std::move(provider);
    t.request.model = std::move(model);
    t.duration_ms = duration_ms;
    // Each task gets this same id, and it is the key under which the tests store realtime results.
    t.session_id = "0b7a3c52-1f2e-4d5c-9a8b-7c6d5e4f3a2b";
    return t;
  }
  BatchDispatcher dispatcher(std::string answer) {
    // The coroutine reads answer and this through the lambda object, so the dispatcher must stay
    // alive until the request has finished.
    return [this, answer](
               std::string, TranscriptionRequest request,
               core::CancelScope) -> boost::asio::awaitable<Result<BatchTranscriptionResult>> {
      dispatched_models.push_back(request.model);
      // "error:" is six characters long; what follows it becomes the error text, so "error:Key
      // refused" fails with "Key refused".
      if (answer.starts_with("error:")) co_return fail(answer.substr(6));
      co_return BatchTranscriptionResult{answer, false};
    };
  }
  bool logged(std::string_view text) const {
    for (const auto& record : capture.records()) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  runtime::FakeClock clock;
  log::ScopedCapture capture;
  // Filled by the running task without a lock. Read it only after the handle's wait() or while the
  // task sleeps on the clock.
  std::vector<std::string> dispatched_models;
};

TEST_F(RealtimeFlow, AFinalResultFoundAtOnceIsUsedWithoutABatchRequest) {
  // Blanks, capitals and the ending after "Realtime" must not keep the model from being recognised
  // as a realtime one.
  auto t = task("qwen", "  Qwen3-ASR-Flash-Realtime-2025 ", 3000);
  store_realtime_final_result(t.session_id, RealtimeFinalResult{" hello there ", "qwen", "m"});
  // Nobody advances the clock, so this wait can end only because the result is found on the first
  // look, before any sleep.
  auto outcome = start(transcribe_with_realtime_or_batch(t, &clock, dispatcher("batch"))).wait();
  ASSERT_TRUE(outcome && *outcome);
  // The text is handed on untrimmed, which is why the log counts 13 characters: 11 and the two
  // outer blanks.
  EXPECT_EQ((*outcome)->text, " hello there ");
  EXPECT_TRUE((*outcome)->from_realtime);
  EXPECT_TRUE(dispatched_models.empty());
  EXPECT_TRUE(logged("[TRANSCRIPTION SYSTEM][Qwen] ✅ Using realtime final result for session " +
                     t.session_id + " (len=13 chars, attempt=0)"));
}

TEST_F(RealtimeFlow, ARejectedResultFallsBackToTheBatchAfterTheFullBudgetLine) {
  auto t = task("soniox", "realtime", 12000);
  // Five characters for a 12 s recording, where eight are needed.
  store_realtime_final_result(t.session_id, RealtimeFinalResult{"short", "soniox", "realtime"});
  auto outcome =
      start(transcribe_with_realtime_or_batch(t, &clock, dispatcher("from batch"))).wait();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->text, "from batch");
  EXPECT_FALSE((*outcome)->from_realtime);
  EXPECT_TRUE(
      logged("[TRANSCRIPTION SYSTEM][Soniox] ⚠️ Realtime result rejected (too_short) for "
             "session " +
             t.session_id + "; falling back to async batch transcription"));
  // The 4000 ms are the whole budget, 80 attempts of 50 ms, and not time spent waiting: the clock
  // never moves in this test.
  EXPECT_TRUE(
      logged("[TRANSCRIPTION SYSTEM][Soniox] ⚠️ No realtime final result available for "
             "session " +
             t.session_id +
             " after 4000ms; falling back to async batch "
             "transcription"));
}

TEST_F(RealtimeFlow, WithoutAResultTheTaskPollsItsWholeBudgetThenAsksTheBatch) {
  auto t = task("volcanoengine", "BIGMODEL-STREAMING", 9999);
  auto handle =
      start(transcribe_with_realtime_or_batch(t, &clock, dispatcher("error:Key refused")));
  // A 9999 ms recording gets 60 attempts, which are 3 s on the fake clock.
  for (int attempt = 0; attempt < 60; ++attempt) {
    // Without this the clock could move before the task has gone to sleep, and that step would be
    // lost to it.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_TRUE(dispatched_models.empty());
    clock.advance(50ms);
  }
  auto outcome = handle.wait();
  // The outer value says that the task itself ran to its end, the inner one that the transcription
  // failed.
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error(), core::TranscriptionError::audio_processing("Key refused"));
  EXPECT_EQ(dispatched_models, std::vector<std::string>{"BIGMODEL-STREAMING"});
}

// A service that takes the request and never answers: the task gives up when its time limit
// (15 s and twice the recording) has passed, as a time-out, and the request is cancelled.
TEST_F(RealtimeFlow, ABatchRequestWithoutAnAnswerEndsAtTheTimeLimitOfItsAudio) {
  EXPECT_EQ(transcription_time_limit(0), 15s);
  // 15 s plus twice 10 s.
  EXPECT_EQ(transcription_time_limit(10'000), 35s);
  auto t = task("groq", "whisper-large-v3", 10'000);
  std::atomic<bool> cancelled = false;
  BatchDispatcher silent =
      [&cancelled](std::string, TranscriptionRequest,
                   core::CancelScope) -> boost::asio::awaitable<Result<BatchTranscriptionResult>> {
    // A timer set to the end of time never fires by itself, so only a cancellation can end the
    // wait below.
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    // The error goes into ec instead of being thrown, so the coroutine lives on to note that it
    // was cancelled.
    co_await never.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    cancelled = ec == boost::asio::error::operation_aborted;
    // Even a successful answer after the cancellation must not replace the time-out.
    co_return BatchTranscriptionResult{"a late answer", false};
  };
  auto handle = start(transcribe_with_realtime_or_batch(t, &clock, silent));
  // The model is not a realtime one, so the sleeper is the time limit and not a poll for a result.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // One millisecond short of the 35 s limit the request must still be running.
  clock.advance(34'999ms);
  EXPECT_FALSE(cancelled);
  clock.advance(1ms);
  auto outcome = handle.wait();
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error(), core::TranscriptionError(Kind::NetworkTimeout));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(logged("No answer from groq within the time limit for session " + t.session_id));
}

TEST_F(RealtimeFlow, ElevenLabsFallsBackToItsPromotedPreview) {
  auto t = task("elevenlabs", "scribe_v2_realtime", 3000);
  // The empty final result is not usable, so the stored preview takes its place before the batch
  // is asked.
  store_realtime_final_result(t.session_id, RealtimeFinalResult{"", "elevenlabs", "m"});
  store_realtime_preview(t.session_id, RealtimeFinalResult{"the preview", "elevenlabs", "m"});
  auto outcome = start(transcribe_with_realtime_or_batch(t, &clock, dispatcher("batch"))).wait();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->text, "the preview");
  EXPECT_TRUE((*outcome)->from_realtime);
  // Attempt 60 is the full budget of a 3 s recording; the clock is not advanced here, so no polls
  // were slept through.
  EXPECT_TRUE(logged("✅ Using promoted preview as final for session " + t.session_id +
                     " (len=11 chars, attempt=60)"));
}

TEST_F(RealtimeFlow, BatchModelsNeverConsultTheRealtimeStore) {
  auto t = task("qwen", "qwen3-asr-flash", 3000);
  store_realtime_final_result(t.session_id, RealtimeFinalResult{"realtime text", "qwen", "m"});
  auto outcome = start(transcribe_with_realtime_or_batch(t, &clock, dispatcher("batch"))).wait();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->text, "batch");
  // The result is still in the store, which proves that the task did not take it.
  EXPECT_TRUE(take_realtime_result(t.session_id));
}

}  // namespace
}  // namespace murmurpad::transcription
