// The queue and its workers against a stand-in of Groq: results, retries of failures that may
// pass later, the end of a session that keeps failing, and the cancel of one dictation among two.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "pipeline/session_output_order.hpp"
#include "providers/post_processing.hpp"
#include "support/eventually.hpp"
#include "support/span_fields.hpp"
#include "transcription/realtime_results.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::span_field;
using murmurpad::testing::StandInReply;
using testing::FakeClockTest;
using testing::kTranscriptionsPath;
using testing::session;
using testing::TranscriptionTest;

// Tests whose delays run on a fake clock. The order is to wait until the code under test is
// asleep, then advance: time advanced before a sleep has begun does not count towards it, and the
// test would then hang on a delay that never ends. Real sleeps appear only where a test gives
// something unwanted the chance to happen.
class QueueTest : public FakeClockTest {
 protected:
  // The Groq client's own three attempts, 2 s and 4 s apart, until the task has failed (or its
  // failure was rescued). Each wait sleeps beside the time limit of the attempt, which is gone
  // once the failure is logged.
  void pass_groq_attempts() {
    // Taken before the clock moves, because failures() counts over the whole test and a later run
    // must not be satisfied by the failure of an earlier one.
    const std::size_t failed_before = failures();
    // Two sleepers are the attempt's time limit and the pause before the next attempt. Waiting for
    // both shows that the attempt has already failed and the pause has begun.
    ASSERT_TRUE(fake.wait_for_sleepers(2));
    fake.advance(2s);
    ASSERT_TRUE(fake.wait_for_sleepers(2));
    fake.advance(4s);
    // The third attempt has no pause after it, so there is no sleeper to wait for; the log line is
    // the sign that the run is over.
    ASSERT_TRUE(murmurpad::testing::eventually([&] { return failures() > failed_before; }));
  }
  // Counts finished runs by their log lines, one kind for a plain failure and one for a failure
  // replaced by the realtime preview. The count never goes back within a test, so callers compare
  // it with an earlier value. Rewording either message in the queue makes pass_groq_attempts()
  // time out.
  std::size_t failures() const {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
      if (record.message.find(" transcription failed: ") != std::string::npos ||
          record.message.find(" fallback to realtime preview after error ") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }
  // Blocks until the status is read. A recording waiting for its next run still counts as pending.
  std::uint64_t pending() { return run(manager->get_queue_status()).pending_recordings; }
};

TEST_F(QueueTest, ATimedOutTaskRunsAgainFiveSecondsLaterAndEndsOnce) {
  // The first three replies use up the client's attempts in the first run; the fourth is left for
  // the queue's own second run.
  server.on("POST", kTranscriptionsPath,
            std::vector<StandInReply>{StandInReply::text("upstream timeout", 500),
                                      StandInReply::text("upstream timeout", 500),
                                      StandInReply::text("upstream timeout", 500),
                                      StandInReply::json(R"({"text":"hello world"})")});
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(1);
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 3.0), groq_request())));
  pass_groq_attempts();

  // With the run over, the one sleeper left is the queue's 5 s delay before it runs the task
  // again.
  ASSERT_TRUE(fake.wait_for_sleepers(1));
  // A 500 whose body speaks of a timeout is classed as a network timeout, the kind that is tried
  // again even for a 3 s recording.
  EXPECT_TRUE(logged(" transcription failed: NetworkTimeout"));
  EXPECT_EQ(pending(), 1u);
  EXPECT_TRUE(completed_sessions().empty());
  // Stops 100 ms short of the 5 s, then gives a request sent too early real time to arrive. The
  // count must still be the three of the first run; the last 100 ms release the fourth.
  fake.advance(4900ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.requests().size(), 3u);
  fake.advance(100ms);
  ASSERT_TRUE(server.wait_for_requests(4));

  auto result = next_result();
  ASSERT_TRUE(result);
  // The expected text goes through the same post-processing as the service's answer, so the test
  // does not depend on what that step changes.
  EXPECT_EQ(result->text, providers::post_process_transcript("hello world"));
  EXPECT_EQ(result->meta.session_id, id);
  // A task that ran twice must still deliver once: one result, one history entry and one completed
  // session, although its first run failed.
  EXPECT_FALSE(next_result(300ms));
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(completed_sessions(), std::vector<core::SessionId>{id});
  EXPECT_EQ(pending(), 0u);
}

TEST_F(QueueTest, ASessionThatKeepsFailingIsGivenUpAfterItsThirdRunAndTheUserIsTold) {
  server.on("POST", kTranscriptionsPath, [](const murmurpad::testing::RecordedRequest&) {
    return StandInReply::text("upstream timeout", 500);
  });
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(2);
  audio::CompletedRecording kept = recording(id, 3.0);
  // A real file stands for the audio kept for the history, so that its removal can be checked on
  // disk once the session is given up.
  const std::filesystem::path copy = home.path() / "history-copy.wav";
  murmurpad::testing::write_file(copy, "RIFF");
  kept.extras.history_audio_path = copy.string();
  ASSERT_TRUE(run(manager->queue_recording(std::move(kept), groq_request())));

  // Each pass is one run of three attempts. The 5 s delay follows the first and second runs only;
  // after the third no further run is scheduled, so waiting for one would fail.
  for (int run_number = 1; run_number <= 3; ++run_number) {
    pass_groq_attempts();
    if (run_number < 3) {
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      fake.advance(5s);
    }
  }
  ASSERT_TRUE(testing::front_end_events().wait_for("transcription-update", 10s));
  const auto update = testing::front_end_events().named("transcription-update").back().payload;
  // The failure arrives as a final update with empty text and the error beside it, which tells the
  // page that no more text will come for this session.
  EXPECT_EQ(update["text"], "");
  EXPECT_EQ(update["is_final"], true);
  EXPECT_EQ(update["session_id"], id);
  EXPECT_EQ(update["error"], "Request timed out. Please check your network and try again.");
  // Three runs of three attempts each: 3 x 3 = 9 requests.
  EXPECT_EQ(server.requests().size(), 9u);
  EXPECT_EQ(completed_sessions(), std::vector<core::SessionId>{id});
  EXPECT_EQ(pending(), 0u);
  // Giving up also cleans up: the audio copy is deleted, as no history entry will refer to it, and
  // the session is marked cancelled.
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(run(pipeline::is_session_cancelled(id)));
  // No hide yet, because the clock has not moved since the error was shown. The 3 s below are what
  // lets the bubble go.
  EXPECT_TRUE(hide_requests().empty());

  // The error stays in the bubble for its time, then the bubble goes.
  ASSERT_TRUE(fake.wait_for_sleepers(1));
  fake.advance(3s);
  ASSERT_TRUE(testing::front_end_events().wait_for("bubble-clear-transcription", 10s));
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return !hide_requests().empty(); }));
  EXPECT_EQ(hide_requests(), std::vector<std::string>{"transcription-failed " + id});
  // A dictation that failed for good leaves neither a history entry nor a result for the pipeline.
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(next_result(200ms));
}

// A service that takes the request and never answers: each attempt is dropped at the time limit
// of the recording (15 s and twice its 3 s), the time-out is tried twice more 5 s later, then the
// user is told and no text ever reaches the pipeline.
TEST_F(QueueTest, AServiceThatNeverAnswersIsGivenUpAtTheTimeLimitOfTheRecording) {
  server.on("POST", kTranscriptionsPath,
            [](const murmurpad::testing::RecordedRequest&) { return StandInReply::stalled(); });
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(31);
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 3.0), groq_request())));
  // Unlike a 500, a time limit that runs out is not followed by the client's own attempts: each
  // run sends one request, so three runs make three requests and not nine.
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    // The request must have reached the server before the clock moves, so that the connection
    // dropped later is the one of this attempt.
    ASSERT_TRUE(server.wait_for_requests(attempt));
    ASSERT_TRUE(fake.wait_for_sleepers(1));
    // For 3 s of audio the limit is 15 + 2 x 3 = 21 s. At 20.999 s the connection must still be
    // open, and the last millisecond ends it. Dropped connections are counted over the whole test,
    // hence the comparison with the attempt's number.
    fake.advance(20'999ms);
    EXPECT_FALSE(server.wait_for_dropped_connections(attempt, 200ms));
    fake.advance(1ms);
    ASSERT_TRUE(server.wait_for_dropped_connections(attempt, 5s));
    if (attempt < 3) {
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      fake.advance(5s);
    }
  }
  // Searches for an update of this session whose error is a string, so that an update without an
  // error cannot end the wait.
  ASSERT_TRUE(murmurpad::testing::eventually([&] {
    for (const auto& event : testing::front_end_events().named("transcription-update")) {
      if (event.payload["session_id"] == id && event.payload["error"].is_string()) return true;
    }
    return false;
  }));
  EXPECT_TRUE(logged("No answer from groq within the time limit for session " + id));
  EXPECT_EQ(completed_sessions(), std::vector<core::SessionId>{id});
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_FALSE(next_result(300ms));
}

// What the user is told of a dictation that failed for good is the kind of the service's failure:
// a refused key waits with its settings shortcut, anything else shows for its time and the bubble
// goes.
TEST_F(QueueTest, AFailedDictationTellsTheUserWhatKindOfFailureItWas) {
  struct Case {
    StandInReply reply;
    std::string message;
    bool api_settings;
  };
  // One case for each kind of failure: a refused key, a connection that breaks during the answer,
  // and a rate limit. Only the refused key offers the settings shortcut.
  const Case cases[] = {
      {StandInReply::json(R"({"error":{"message":"Invalid API Key","type":"invalid_request_error",)"
                          R"("code":"invalid_api_key"}})",
                          401),
       "Invalid API key. Please check in Settings.", true},
      {StandInReply::broken_off(R"({"text":"did the build pass"})", 4),
       "Network connection failed. Please check your network and try again.", false},
      {StandInReply::text("rate limit reached for whisper-large-v3", 429),
       "Too many requests. Please try again later.", false},
  };
  ASSERT_TRUE(run(manager->initialize()));
  // Each case gets its own session (31, 32, 33), because events and bubbles of earlier cases stay
  // recorded and are told apart by session.
  int number = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    server.on("POST", kTranscriptionsPath, c.reply);
    const core::SessionId id = session(++number);
    // Hides add up over the cases, so each case checks the difference: none for the refused key,
    // exactly one for the others.
    const std::size_t hides_before = hide_requests().size();
    // One second of audio is below the 2 s from which the queue tries again, so a single run of
    // three attempts settles the case, whatever the kind of failure.
    ASSERT_TRUE(run(manager->queue_recording(recording(id, 1.0), groq_request())));
    pass_groq_attempts();
    // Gives the session's first update, or nothing while none has arrived, which lets the same
    // lambda serve for the wait and for the check after it.
    const auto update_of_session = [&]() -> std::optional<nlohmann::ordered_json> {
      for (const auto& event : testing::front_end_events().named("transcription-update")) {
        if (event.payload["session_id"] == id) return event.payload;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(murmurpad::testing::eventually([&] { return update_of_session().has_value(); }));
    EXPECT_EQ((*update_of_session())["error"], c.message);
    std::optional<sessions::testing::MemoryBubble::Clickable> clickable;
    for (const auto& shown : bubble->clickable_bubbles()) {
      if (shown.session == id) clickable = shown;
    }
    if (c.api_settings) {
      ASSERT_TRUE(clickable);
      EXPECT_EQ(clickable->text, c.message);
      EXPECT_EQ(clickable->reason, "error");
      EXPECT_EQ(clickable->action,
                (pipeline::BubbleErrorAction{"action.open_api_settings", "open_api_settings"}));
      // It waits for the user: its time passes without a hide.
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      fake.advance(3s);
      // Real time for a wrong hide to arrive; without it the check could pass just because the
      // hide was still on its way.
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(hide_requests().size(), hides_before);
    } else {
      EXPECT_FALSE(clickable);
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      fake.advance(3s);
      ASSERT_TRUE(murmurpad::testing::eventually(
          [&] { return hide_requests().size() == hides_before + 1; }));
      EXPECT_EQ(hide_requests().back(), "transcription-failed " + id);
    }
  }
}

// Below 2 s nothing is tried again; below 5 s only a network timeout is.
TEST_F(QueueTest, WhetherAFailureIsTriedAgainDependsOnTheRecordingsLength) {
  struct Case {
    double seconds;
    const char* body;
    int status;
    bool retried;
  };
  // The cases sit at the edges of the rule. 1.999 s is just too short even for a timeout; 3 s
  // would allow a timeout but not a rate limit; exactly 5 s already counts as long enough for the
  // rate limit.
  const Case cases[] = {{1.999, "upstream timeout", 500, false},
                        {3.0, "rate limit", 429, false},
                        {5.0, "rate limit", 429, true}};
  int number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The server counts requests across all the cases, so each case works with the difference from
    // here.
    const std::size_t before = server.requests().size();
    server.on("POST", kTranscriptionsPath, StandInReply::text(c.body, c.status));
    // The workers are started in the first case and serve the later ones too.
    if (manager->worker_count() == 0) {
      ASSERT_TRUE(run(manager->initialize()));
    }
    const core::SessionId id = session(++number);
    ASSERT_TRUE(run(manager->queue_recording(recording(id, c.seconds), groq_request())));
    pass_groq_attempts();
    if (c.retried) {
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      EXPECT_EQ(pending(), 1u);
      fake.advance(5s);
      // Three requests of the first run and one more: the fourth shows that the second run has
      // begun.
      ASSERT_TRUE(server.wait_for_requests(before + 4));
      pass_groq_attempts();
      ASSERT_TRUE(fake.wait_for_sleepers(1));
      fake.advance(5s);
      pass_groq_attempts();
    }
    ASSERT_TRUE(murmurpad::testing::eventually([&] { return pending() == 0; }));
    // A retried failure takes three runs of three attempts, 9 requests; one that is not retried
    // ends after its first 3.
    EXPECT_EQ(server.requests().size() - before, c.retried ? 9u : 3u);
    ASSERT_TRUE(fake.wait_for_sleepers(1));  // the error shown in the bubble
    // Ends the bubble's wait before the next case, which counts sleepers again and must not find
    // this one among them.
    fake.advance(3s);
  }
}

// A failure that is not tried again gives way to the session's latest realtime preview, which goes
// on as the dictation's text: to the result pipeline and into the history.
TEST_F(QueueTest, AFailureNotTriedAgainIsRescuedByTheLatestRealtimePreview) {
  server.on("POST", kTranscriptionsPath, StandInReply::text("upstream timeout", 500));
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(30);
  // Stored before the recording is queued, so the preview is there when the run fails. Its model
  // differs from the request's, which shows below where the text came from.
  store_realtime_preview(id, {.text = "from the preview", .provider_id = "groq", .model = "live"});
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 1.5), groq_request())));
  // Ends on the fallback message rather than on a failure message; failures() counts both.
  pass_groq_attempts();

  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->meta.session_id, id);
  EXPECT_EQ(result->text, "from the preview");
  // The result and the history name the preview's model, since the request's own model produced no
  // text.
  EXPECT_EQ(result->meta.model, "live");
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return history().size() == 1; }, 5s));
  EXPECT_EQ(history()[0].text, "from the preview");
  EXPECT_EQ(history()[0].model, "live");
  EXPECT_EQ(completed_sessions(), std::vector<core::SessionId>{id});
  EXPECT_EQ(pending(), 0u);
  // Promoting the preview again gives nothing: the rescue has used it up, so the same text cannot
  // be delivered twice.
  EXPECT_FALSE(promote_realtime_preview_to_final(id));
}

// Real time: the hard cancel of one dictation ends only its request.
TEST_F(TranscriptionTest, OneReadOfTheFrontWindowGoesToTheHistoryRecordAndThePipeline) {
  std::atomic<int> reads = 0;
  pipeline::FrontWindow window;
  window.app_name = "Mail";
  window.title = "Inbox";
  (void)run(manager->shutdown());
  // The fixture's manager is shut down first and a new one built afterwards, so that the manager
  // under test works with this callback. The counter is captured by reference, so every read shows
  // up in the test.
  services.read_front_window = [&reads, window]() -> std::optional<pipeline::FrontWindowRead> {
    ++reads;
    return window;
  };
  build_manager();
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"hello world"})"));
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(1);
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 3.0), groq_request())));

  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->meta.front_window, std::optional<pipeline::FrontWindowRead>(window));
  // The history entry may be written after the result is delivered, so the test waits for it
  // instead of reading at once.
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return history().size() == 1; }, 5s));
  EXPECT_EQ(history()[0].front_window, result->meta.front_window);
  // Both places must carry the same single read. A second read could see another window if the
  // user had switched in between.
  EXPECT_EQ(reads.load(), 1);
}

// The window is read while the service transcribes: the text does not wait for it on its way
// back. The service answers once the read is done (or gives up waiting for it).
TEST_F(TranscriptionTest, TheFrontWindowIsReadWhileTheServiceTranscribes) {
  std::atomic<int> reads = 0;
  // Starts at -1, a value no count can have, so a handler that never ran is not mistaken for one
  // that saw no read.
  std::atomic<int> reads_before_answer = -1;
  pipeline::FrontWindow window;
  window.app_name = "Terminal";
  (void)run(manager->shutdown());
  services.read_front_window = [&reads, window]() -> std::optional<pipeline::FrontWindowRead> {
    ++reads;
    return window;
  };
  build_manager();
  // The server holds its answer until the window has been read. If the read only started after the
  // answer, this wait would run out after 5 s and 0 would be recorded, failing the check below.
  server.on("POST", kTranscriptionsPath, [&](const murmurpad::testing::RecordedRequest&) {
    (void)murmurpad::testing::eventually([&] { return reads.load() == 1; }, 5s);
    reads_before_answer = reads.load();
    return StandInReply::json(R"({"text":"read meanwhile"})");
  });
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(2);
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 1.0), groq_request())));

  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(reads_before_answer.load(), 1);
  EXPECT_EQ(result->meta.front_window, std::optional<pipeline::FrontWindowRead>(window));
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return history().size() == 1; }, 5s));
  EXPECT_EQ(history()[0].front_window, result->meta.front_window);
  EXPECT_EQ(reads.load(), 1);
}

// Runs in real time, because it measures how fast a hard cancel closes the connection. A's request
// hangs while B's is answered, and the cancel must end A alone, with no retry and no error
// handling for it.
TEST_F(TranscriptionTest, CancellingOneDictationEndsItsRequestAndLeavesTheOther) {
  const core::SessionId a = session(21);
  const core::SessionId b = session(22);
  const core::SessionId c = session(23);
  // The server tells the two dictations apart by the size of the uploaded audio: A has 1.0 s and B
  // 1.5 s, so only A's request stalls.
  const std::size_t a_size = recording(a, 1.0).segments[0].wav_data.size();
  server.on("POST", kTranscriptionsPath, [&](const murmurpad::testing::RecordedRequest& request) {
    for (const auto& part : request.parts) {
      if (part.name == "file" && part.content.size() == a_size) return StandInReply::stalled();
    }
    return StandInReply::json(R"({"text":"second dictation"})");
  });
  core::reset_pipeline_cancel(a);
  core::reset_pipeline_cancel(b);
  ASSERT_TRUE(run(manager->initialize()));
  ASSERT_TRUE(run(manager->queue_recording(recording(a, 1.0), groq_request())));
  ASSERT_TRUE(server.wait_for_requests(1));
  // B is transcribed while A's request hangs.
  ASSERT_TRUE(run(manager->queue_recording(recording(b, 1.5), groq_request())));
  // The size in this line is that of B's longer audio, so a second worker has taken B up while the
  // first is still held by A.
  ASSERT_TRUE(
      murmurpad::testing::eventually([&] { return logged("📁 音频文件大小: 48044 bytes"); }));

  // The session is marked as cancelled before its request is cut off, so the failure caused by the
  // cut already finds the mark and is not treated as an ordinary one.
  run(pipeline::mark_session_cancelled(a));
  const auto cancelled_at = std::chrono::steady_clock::now();
  core::request_hard_cancel(a);
  ASSERT_TRUE(server.wait_for_dropped_connections(1, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 200ms);
  ASSERT_TRUE(murmurpad::testing::eventually([&] {
    return logged("[TRANSCRIPTION SYSTEM] Cancelled session " + a +
                  "; skipping retry/error handling");
  }));
  EXPECT_TRUE(logged("[PIPELINE CANCEL] HTTP request cancelled by user"));
  EXPECT_TRUE(
      logged(" transcription failed: AudioProcessingError(\"Operation cancelled by user\")"));

  // The only result is B's. The 300 ms that follow give a wrong result for A time to turn up.
  auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->meta.session_id, b);
  EXPECT_FALSE(next_result(300ms));
  // Resetting the state of a third session must leave A's hard cancel in place: the states are
  // kept per session.
  core::reset_pipeline_cancel(c);
  EXPECT_EQ(core::pipeline_cancel_state(a), core::PipelineCancel::Hard);
}

// The log lines of one dictation can be told apart by the spans they carry.
TEST_F(TranscriptionTest, ADictationsLinesCarryTheSpansOfItsQueueingAndItsTask) {
  server.on("POST", kTranscriptionsPath, StandInReply::json(R"({"text":"spanned"})"));
  ASSERT_TRUE(run(manager->initialize()));
  const core::SessionId id = session(31);
  ASSERT_TRUE(run(manager->queue_recording(recording(id, 1.0), groq_request())));
  // The result is awaited first, so that the task has run before its log lines are searched.
  ASSERT_TRUE(next_result());

  // Returns the span of the first record containing the text. Null means that no record matched or
  // that the record had no span; the ASSERT_NE after each search covers both.
  auto find = [&](std::string_view text) -> log::SpanRef {
    for (const log::Record& record : capture.records()) {
      if (record.message.find(text) != std::string::npos) return record.span;
    }
    return nullptr;
  };
  const log::SpanRef queueing = find("[PRE-TRANSCRIBED] queue_recording: No pre_transcribed");
  ASSERT_NE(queueing, nullptr);
  EXPECT_EQ(queueing->name, "trace");
  EXPECT_EQ(span_field(queueing, "span_name"), "transcription_queue");
  EXPECT_EQ(span_field(queueing, "session_id"), id);
  EXPECT_EQ(span_field(queueing, "request_id"), "request-" + id);
  ASSERT_NE(queueing->parent, nullptr);
  EXPECT_EQ(queueing->parent->name, "queue_recording");
  EXPECT_EQ(span_field(queueing->parent, "request_id"), "request-" + id);

  const log::SpanRef task = find(" transcription success: session_id=" + id);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->name, "transcription_task");
  EXPECT_EQ(span_field(task, "session_id"), id);
  EXPECT_EQ(span_field(task, "segment_index"), "0");
  EXPECT_EQ(span_field(task, "total_segments"), "1");
  EXPECT_EQ(span_field(task, "provider"), "groq");
  // The task hangs below its worker's span and not below the queueing one, since it runs later on
  // a worker. The session_id carried by both is what links the two parts of a dictation.
  ASSERT_NE(task->parent, nullptr);
  EXPECT_EQ(task->parent->name, "transcription_worker");
  EXPECT_FALSE(span_field(task->parent, "worker_id").empty());
}

// The manager is not initialized here, so no worker changes the counters the test writes directly.
// With no finished task the average falls back to 5 s and the success rate to 1, which avoids a
// division by zero.
TEST_F(TranscriptionTest, QueueStatusFollowsTheCounters) {
  QueueStatus fresh = run(manager->get_queue_status());
  EXPECT_EQ(fresh.pending_recordings, 0u);
  EXPECT_EQ(fresh.active_tasks, 0u);
  EXPECT_EQ(fresh.average_processing_time, 5s);
  EXPECT_EQ(fresh.estimated_wait_time, 0ms);
  EXPECT_EQ(fresh.success_rate, 1.0f);
  EXPECT_FALSE(run(manager->has_pending_transcription_tasks()));

  manager->stats().pending_recordings = 2;
  // The estimate is pending recordings times average time: 2 x 5 s = 10 s.
  EXPECT_EQ(run(manager->get_queue_status()).estimated_wait_time, 10s);
  EXPECT_TRUE(run(manager->has_pending_transcription_tasks()));
  manager->stats().pending_recordings = 0;
  manager->stats().completed_tasks = 3;
  manager->stats().failed_tasks = 1;
  manager->stats().total_processing_ms = 4000;
  QueueStatus finished = run(manager->get_queue_status());
  // Failed tasks count in the average too: 4000 ms over 3 + 1 tasks is 1 s. The success rate is 3
  // of 4, or 0.75.
  EXPECT_EQ(finished.average_processing_time, 1s);
  EXPECT_FLOAT_EQ(finished.success_rate, 0.75f);
  EXPECT_FALSE(run(manager->has_pending_transcription_tasks()));
}

TEST_F(TranscriptionTest, OneWorkerServesTheLocalProviderAndThreeTheOthers) {
  struct Case {
    std::optional<std::string> provider;
    std::size_t workers;
  };
  // The provider's name is compared without regard to case, and no provider at all counts as one
  // that is not local.
  for (const Case& c :
       {Case{"local", 1}, Case{"LOCAL", 1}, Case{"groq", 3}, Case{std::nullopt, 3}}) {
    services.current_provider = [c] { return c.provider; };
    GlobalTranscriptionManager fresh(runtime::global().executor(), services);
    ASSERT_TRUE(run(fresh.initialize()));
    // A second initialize() must succeed without starting more workers; otherwise the count below
    // would double.
    ASSERT_TRUE(run(fresh.initialize()));
    EXPECT_EQ(fresh.worker_count(), c.workers);
    EXPECT_TRUE(fresh.initialized());
    ASSERT_TRUE(run(fresh.shutdown()));
    EXPECT_FALSE(fresh.initialized());
  }
  EXPECT_TRUE(logged("Transcription worker 0 stopped"));
}

TEST_F(TranscriptionTest, ARecordingOfMoreThanHalfAGibibyteOfAudioIsRefused) {
  audio::CompletedRecording largest = recording(session(31), 0.1);
  // Exactly the limit is still accepted. As no worker was started, the recording stays pending and
  // the counter shows that it was taken.
  largest.segments[0].wav_data.assign(kMaxRecordingAudioBytes, '\0');
  ASSERT_TRUE(run(manager->queue_recording(std::move(largest), groq_request())));
  EXPECT_EQ(manager->stats().pending_recordings, 1u);

  audio::CompletedRecording larger = recording(session(32), 0.1);
  // The limit applies to the segments together: two halves and one more byte go over it although
  // each segment alone is far below. The refused recording is not added to the pending count.
  larger.segments[0].wav_data.assign(kMaxRecordingAudioBytes / 2, '\0');
  larger.segments.push_back(larger.segments[0]);
  larger.segments[1].wav_data.push_back('\0');
  EXPECT_EQ(run(manager->queue_recording(std::move(larger), groq_request())).error(),
            "Resource limits exceeded");
  EXPECT_EQ(manager->stats().pending_recordings, 1u);
}

TEST_F(TranscriptionTest, PreTranscribedTextWithoutAudioGoesStraightToThePipeline) {
  audio::CompletedRecording text_only = recording(session(41), 1.0);
  text_only.segments.clear();
  // Two spaces show that the text is handed on as it is: blank text still counts as a result and
  // is neither trimmed nor dropped.
  text_only.pre_transcribed = audio::PreTranscribedText{"  ", "eager_transcription"};
  ASSERT_TRUE(run(manager->queue_recording(std::move(text_only), groq_request())));
  auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "  ");
  // With no segments the text is treated as a dictation of one segment that is also the last. No
  // worker is needed: the manager was never initialized, and the counters still end at one
  // completed and none pending.
  EXPECT_TRUE(result->is_last_segment);
  EXPECT_EQ(result->meta.segment_count, 1u);
  EXPECT_EQ(manager->stats().completed_tasks, 1u);
  EXPECT_EQ(manager->stats().pending_recordings, 0u);
  // Handing the text over is the task builder's step, inside the queueing step.
  log::SpanRef builder;
  for (const log::Record& record : capture.records()) {
    if (record.message.starts_with("📦 Using pre-transcribed content directly"))
      builder = record.span;
  }
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(span_field(builder, "span_name"), "transcription_task_builder");
  ASSERT_NE(builder->parent, nullptr);
  EXPECT_EQ(span_field(builder->parent, "span_name"), "transcription_queue");

  // Nothing to transcribe and nothing to deliver: not counted, so it cannot stay pending.
  audio::CompletedRecording nothing = recording(session(42), 1.0);
  nothing.segments.clear();
  ASSERT_TRUE(run(manager->queue_recording(std::move(nothing), groq_request())));
  EXPECT_EQ(manager->stats().pending_recordings, 0u);
}

}  // namespace
}  // namespace murmurpad::transcription
