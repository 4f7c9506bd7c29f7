// The recording commands against stand-in neighbours: the cancel's choice among its six
// answers, the silent cancel, the short-press confirmation and the abort, with the mute guard
// over a stand-in output that also hears every cue.
#include "sessions/recording_commands.hpp"

#include <gtest/gtest.h>

#include "audio/persistent_audio_manager.hpp"
#include "core/app_state.hpp"
#include "core/ui_language.hpp"
#include "input/trigger_host_actions.hpp"
#include "runtime/task.hpp"
#include "session_fixture.hpp"
#include "sessions/recording_marks.hpp"
#include "support/span_fields.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::sessions {
namespace {

using murmurpad::testing::span_field;
using testing::run;
using testing::SessionFixture;

// Fixture for the command tests, run on the real clock. The state is declared before the
// environment because members are initialised in declaration order and make_env takes the state.
struct CommandsTest : SessionFixture {
  core::AppState state = core::create_app_state(nullptr);
  Env env = make_env(real_clock, state);

  // Both flags are process-wide, and tests here set them without a capture stream or key press
  // behind them. Left set, they would make the next test in the same process start as if a
  // recording or a short press were under way.
  void TearDown() override {
    audio::persistent_audio_manager().recording.store(false);
    input::SHORT_PRESS_PENDING.store(false);
  }
};

// What is going on when Escape comes, and what the cancel makes of it.
struct CancelCase {
  std::string_view name;
  BubblePhase phase;
  bool capturing = false;
  bool pool_recording = false;
  bool pool_processing = false;
  // Marks a session in the app state only, with no session in the pool, so the case shows that
  // this mark alone is enough to count as a recording.
  bool app_state_marked = false;
  bool polish_pending = false;
  std::string_view answer;
  bool fails = false;  // `answer` is then the failure's text
};

class CancelDecision : public CommandsTest, public ::testing::WithParamInterface<CancelCase> {};

// Builds the situation a row describes, runs one cancel and compares the answer, then checks the
// side effects that belong to that kind of answer.
TEST_P(CancelDecision, AnswersTheOutcome) {
  const CancelCase& c = GetParam();
  (void)env->bubble->emit_bubble_phase(c.phase, std::nullopt);
  pipeline->polish_pending = c.polish_pending;
  // Stays empty unless the row asks for a processing session, and the soft-cancel check below then
  // asks about the sessionless scope.
  std::optional<core::SessionId> processing_id;
  // A start followed by a stop leaves the session in processing. This comes before the recording
  // step, so a row that set both flags would get an older dictation in processing and a newer one
  // recording.
  if (c.pool_processing) {
    processing_id = *pool.start_recording("test");
    (void)pool.stop_recording();
  }
  if (c.pool_recording) (void)pool.start_recording("test");
  // Raises the capture flag without opening a stream, which is enough for the cancel to see a
  // capture.
  if (c.capturing) audio::persistent_audio_manager().recording.store(true);
  if (c.app_state_marked) set_current_session_id(state, "marked-session");

  const Result<std::string> answered = run(cancel_current_recording(env));
  // Fatal on a mismatch, because the next line reads either the error or the value and needs to
  // know which one is there.
  ASSERT_EQ(answered.has_value(), !c.fails);
  EXPECT_EQ(c.fails ? answered.error() : *answered, c.answer);

  // Only the two full cancels may hide the bubble. Rejecting a polish, skipping a stage and
  // finding nothing to cancel must all leave it alone, so the list of hide reasons has to be empty
  // for them.
  const bool full = c.answer == "Recording cancelled" || c.answer == "Processing cancelled";
  EXPECT_EQ(!bubble->hide_reasons().empty(), full);
  // Whichever one of the pool, the app state and the capture flag made the row a recording, all
  // three must be clear afterwards.
  if (c.answer == "Recording cancelled") {
    EXPECT_FALSE(pool.has_recording_session());
    EXPECT_FALSE(is_recording_in_app_state(state));
    EXPECT_FALSE(capture_flag());
    EXPECT_EQ(bubble->hide_reasons(), std::vector<std::string>{"recording-cancelled"});
  }
  if (c.answer == "Processing cancelled") {
    EXPECT_EQ(bubble->hide_reasons(), std::vector<std::string>{"processing-cancelled"});
  }
  if (c.answer.starts_with("Skipping")) {
    // Only the dictation being processed (or none: the sessionless scope) skips its optional
    // stage.
    EXPECT_EQ(core::pipeline_cancel_state(processing_id), core::PipelineCancel::Soft);
    // A soft cancel must not spread to other dictations. With a session in processing it belongs
    // to that id, and in the Translating row, which has no session, it belongs to the empty scope.
    EXPECT_FALSE(core::pipeline_cancelled(core::SessionId("another-session")));
  }
}

// The rows also fix the order of the choice. PolishingWhileRecording has a polishing phase and a
// recording in the pool, and the recording wins. SettledPolishNothingElse shows the rejected phase
// without a pending polish, so it falls through to the processing cancel.
INSTANTIATE_TEST_SUITE_P(
    Escape, CancelDecision,
    ::testing::Values(CancelCase{.name = "PendingPolish",
                                 .phase = BubblePhase::PolishRejected,
                                 .polish_pending = true,
                                 .answer = "Rejected polish result"},
                      CancelCase{.name = "SettledPolishNothingElse",
                                 .phase = BubblePhase::PolishRejected,
                                 .answer = "Processing cancelled"},
                      CancelCase{.name = "Polishing",
                                 .phase = BubblePhase::Polishing,
                                 .pool_processing = true,
                                 .answer = "Skipping AI polishing"},
                      CancelCase{.name = "Translating",
                                 .phase = BubblePhase::Translating,
                                 .answer = "Skipping translation"},
                      CancelCase{.name = "PoolRecording",
                                 .phase = BubblePhase::Recording,
                                 .pool_recording = true,
                                 .answer = "Recording cancelled"},
                      CancelCase{.name = "CaptureOnly",
                                 .phase = BubblePhase::Ready,
                                 .capturing = true,
                                 .answer = "Recording cancelled"},
                      CancelCase{.name = "AppStateOnly",
                                 .phase = BubblePhase::Ready,
                                 .app_state_marked = true,
                                 .answer = "Recording cancelled"},
                      CancelCase{.name = "PolishingWhileRecording",
                                 .phase = BubblePhase::Polishing,
                                 .pool_recording = true,
                                 .answer = "Recording cancelled"},
                      CancelCase{.name = "Transcribing",
                                 .phase = BubblePhase::Transcribing,
                                 .answer = "Processing cancelled"},
                      CancelCase{.name = "TypingWithAHeldSession",
                                 .phase = BubblePhase::Typing,
                                 .pool_processing = true,
                                 .answer = "Processing cancelled"},
                      CancelCase{.name = "Nothing",
                                 .phase = BubblePhase::Ready,
                                 .answer = "No active recording or processing to cancel",
                                 .fails = true}),
    [](const ::testing::TestParamInfo<CancelCase>& param) {
      // GoogleTest puts this into the test's name, so each row needs a unique name made of letters
      // and digits.
      return std::string(param.param.name);
    });

// The answer to the user is the same as for a first skip, but the stored level must not drop from
// Hard to Soft.
TEST_F(CommandsTest, ASecondSoftCancelLeavesAHardOneInPlace) {
  (void)env->bubble->emit_bubble_phase(BubblePhase::Translating, std::nullopt);
  // The pool is empty here, so the hard cancel is requested for the sessionless scope, the same
  // one the cancel below acts on.
  core::request_hard_cancel(std::nullopt);
  EXPECT_EQ(run(cancel_current_recording(env)), "Skipping translation");
  EXPECT_EQ(core::pipeline_cancel_state(std::nullopt), core::PipelineCancel::Hard);
}

// Runs two cancels over the same guard: in the first the guard itself muted the output, in the
// second the user had muted it before the guard was asked.
TEST_F(CommandsTest, ACancelOfAMutedRecordingUnmutesItsOwnMuteOnlyAndPlaysTheCancelCue) {
  const core::SessionId id = *pool.start_recording("test");
  set_current_session_id(state, id);
  ASSERT_TRUE(run(guard.acquire(id)));
  ASSERT_TRUE(output->is_muted());
  EXPECT_EQ(run(cancel_current_recording(env)), "Recording cancelled");
  EXPECT_FALSE(output->is_muted());
  EXPECT_EQ(events.named("audio-unmuted").size(), 1U);
  // Compares the whole list, so a start or stop cue played along with the cancel cue would fail as
  // well.
  EXPECT_EQ(output->played(), std::vector<platform::CueSound>{platform::CueSound::Error});

  // The user's own mute stays through the next cancel.
  output->set_muted_by_user(true);
  const core::SessionId next = *pool.start_recording("test");
  set_current_session_id(state, next);
  // The guard still grants its hold on an output that is already muted, but releasing that hold
  // must not unmute.
  ASSERT_TRUE(run(guard.acquire(next)));
  EXPECT_EQ(run(cancel_current_recording(env)), "Recording cancelled");
  EXPECT_TRUE(output->is_muted());
}

// The span of the first record whose message starts with `text`.
log::SpanRef span_of(const log::ScopedCapture& capture, std::string_view text) {
  for (const log::Record& record : capture.records()) {
    if (record.message.starts_with(text)) return record.span;
  }
  return nullptr;
}

// The cancel and the stop log in the trace of the dictation they act on, so its lines read as
// one story; a cancel about no dictation opens a trace of its own.
TEST_F(CommandsTest, TheCancelAndTheStopLogInTheTraceOfTheirDictation) {
  // Opened before the first start, so the lines of both cancels and of the stop end up in one
  // capture.
  log::ScopedCapture capture;
  const core::SessionId cancelled =
      *pool.start_recording("test", create_trace_context("start_voice_recording", std::nullopt,
                                                         std::string("request-cancelled")));
  set_current_session_id(state, cancelled);
  EXPECT_EQ(run(cancel_current_recording(env)), "Recording cancelled");
  const log::SpanRef cancel = span_of(capture, "✅ Recording cancelled successfully");
  EXPECT_EQ(span_field(cancel, "request_id"), "request-cancelled");
  EXPECT_EQ(span_field(cancel, "session_id"), cancelled);

  (void)env->bubble->emit_bubble_phase(BubblePhase::Transcribing, std::nullopt);
  // The first cancel emptied the pool, so with the Transcribing phase set this is a processing
  // cancel that has no dictation to take a trace from.
  EXPECT_EQ(run(cancel_current_recording(env)), "Processing cancelled");
  const log::SpanRef own = span_of(capture, "✅ Processing cancelled");
  EXPECT_EQ(span_field(own, "span_name"), "cancel_current_recording");
  // A generated request id has 36 characters, while "request-cancelled" has 17, so the length
  // shows that the earlier trace was not reused.
  EXPECT_EQ(span_field(own, "request_id").size(), 36U);

  // Without a mute to give back, no restore task outlives the test.
  state.mute_when_dictating->set(false);
  const core::SessionId stopped = *pool.start_recording(
      "test",
      create_trace_context("start_voice_recording", std::nullopt, std::string("request-stopped")));
  set_current_session_id(state, stopped);
  // Without the capture flag the stop would take its repair path and answer "Pending recording
  // aborted" instead of logging a normal stop.
  audio::persistent_audio_manager().recording.store(true);
  (void)run(stop_voice_recording_and_transcribe(env));
  const log::SpanRef stop = span_of(capture, "⏹️ 停止录音 - 开始转录");
  EXPECT_EQ(span_field(stop, "request_id"), "request-stopped");
  EXPECT_EQ(span_field(stop, "session_id"), stopped);
}

// Asks once with nothing recording and once with a recording that is marked in the pool, the app
// state and the bubble. Afterwards all three must have let go of it, with no cue heard.
TEST_F(CommandsTest, SilentCancelDropsTheRecordingWithoutCueOrCancellingPhase) {
  EXPECT_EQ(run(silent_cancel_recording(env, "hold_short_press")),
            "No active recording to silently cancel");
  const core::SessionId id = *pool.start_recording("test");
  set_current_session_id(state, id);
  env->bubble->set_active_bubble_session(id);
  EXPECT_EQ(run(silent_cancel_recording(env, "hold_short_press")), "Recording silently cancelled");
  EXPECT_FALSE(pool.has_recording_session());
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_TRUE(output->played().empty());
  EXPECT_EQ(env->bubble->get_active_bubble_session(), std::nullopt);
  EXPECT_EQ(env->bubble->phase(), BubblePhase::Ready);
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);
  // A recording-stopped event is allowed but not required. What matters is that none carries the
  // phase of a cancel the user asked for, since the bubble would show it.
  for (const auto& stopped : events.named("recording-stopped")) {
    EXPECT_NE(stopped.payload["phase"], "Cancelling...");
  }
}

// The pending flag works as a one-time ticket: the first call uses it up and applies the effects,
// the second finds it gone. The counts below would be two if the effects ran again.
TEST_F(CommandsTest, DeferredEffectsApplyOnceAndKeepAUsersMute) {
  state.mute_when_dictating->set(true);
  output->set_muted_by_user(true);
  const core::SessionId id = *pool.start_recording("test");
  input::SHORT_PRESS_PENDING.store(true);
  EXPECT_EQ(run(apply_deferred_start_effects(env)), "Deferred start effects applied");
  EXPECT_EQ(run(apply_deferred_start_effects(env)), "No deferred start effects");
  EXPECT_EQ(bubble->shows.load(), 1);
  EXPECT_EQ(env->tray->tray_state(), TrayState::Recording);
  EXPECT_EQ(output->played(), std::vector<platform::CueSound>{platform::CueSound::Start});
  // The output was muted by the user before the guard took its hold, so the mute is not the
  // guard's own and must not be undone later.
  EXPECT_FALSE(guard.holds_own_mute());

  // The abort lets go of the deferred hold, and the user's mute stays.
  set_current_session_id(state, id);
  run(abort_recording_cleanup(env, "test"));
  // Applying the effects left a hold on the guard even though it muted nothing itself. The abort
  // has to return that hold, or the count would stay at one.
  EXPECT_EQ(guard.ref_count(), 0U);
  EXPECT_TRUE(output->is_muted());
}

// The flag is used up even though there is no recording, so it cannot apply its effects to a later
// dictation.
TEST_F(CommandsTest, DeferredEffectsAfterTheRecordingEndedShowNothing) {
  input::SHORT_PRESS_PENDING.store(true);
  EXPECT_EQ(run(apply_deferred_start_effects(env)), "No active recording for deferred effects");
  EXPECT_FALSE(input::SHORT_PRESS_PENDING.load());
  EXPECT_EQ(bubble->shows.load(), 0);
}

// Two dictations hold the mute, so the count is 2 before the abort and 1 after it, and the output
// must stay muted for the one that remains.
TEST_F(CommandsTest, AbortReleasesOnlyItsOwnSessionsMuteAndIsIdempotent) {
  auto* tray = dynamic_cast<testing::MemoryTray*>(env->tray.get());
  ASSERT_NE(tray, nullptr);
  // The abort redraws the tray tooltip in the current language, so the French text proves that the
  // redraw happened during the abort.
  core::set_current_ui_language("fr");
  const core::SessionId other = "another-dictation";
  ASSERT_TRUE(run(guard.acquire(other)));
  const core::SessionId id = *pool.start_recording("test");
  set_current_recording_session(state, id);
  ASSERT_TRUE(run(guard.acquire(id)));
  input::SHORT_PRESS_PENDING.store(true);

  run(abort_recording_cleanup(env, "session cancelled before audio start"));
  EXPECT_EQ(guard.ref_count(), 1U);
  EXPECT_TRUE(output->is_muted());
  EXPECT_FALSE(pool.has_recording_session());
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_FALSE(input::SHORT_PRESS_PENDING.load());
  EXPECT_EQ(bubble->hide_reasons(), std::vector<std::string>{"abort-cleanup"});
  EXPECT_EQ(events.named("recording-stopped").back().payload["phase"], "Cancelling...");
  core::set_current_ui_language("en");
  EXPECT_EQ(tray->last_tooltip(), "Murmurpad - Prêt");

  // The session is already gone from the pool and the state, so a second abort must not hide the
  // bubble again or release the other dictation's hold.
  run(abort_recording_cleanup(env, "again"));
  EXPECT_EQ(bubble->hide_reasons().size(), 1U);
  EXPECT_EQ(guard.ref_count(), 1U);
}

// Neither stop finds a capture. With no mark there is nothing to do, while a mark left in the app
// state is treated as a pending start and cleared. Both answers are successes.
TEST_F(CommandsTest, StopWithoutCaptureRepairsOrAnswersNotRecording) {
  EXPECT_EQ(*run(stop_voice_recording_and_transcribe(env)), "Not recording");
  set_current_session_id(state, "stale-session");
  EXPECT_EQ(*run(stop_voice_recording_and_transcribe(env)), "Pending recording aborted");
  EXPECT_FALSE(is_recording_in_app_state(state));
}

// The capture stream ran but handed over nothing: after more than a second that is a recording of
// silence, which the user is told about; a shorter one only answers the finishing error.
TEST_F(CommandsTest, AStopWithNothingRecordedAfterASecondShowsTheInvalidAudioNotice) {
  auto* tray = dynamic_cast<testing::MemoryTray*>(env->tray.get());
  ASSERT_NE(tray, nullptr);
  core::set_current_ui_language("de");
  // Without a mute to give back, no restore task outlives the test.
  state.mute_when_dictating->set(false);
  // Samples left in the shared buffer by an earlier test would give the stop something to finish,
  // and the empty case would not be reached.
  audio::discard_recording_buffer();
  ASSERT_TRUE(pool.start_recording("test"));
  audio::persistent_audio_manager().recording.store(true);
  Result<std::string> answer = run(stop_voice_recording_and_transcribe(env));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "audio.error.trimmed_empty");
  // This stop follows its start at once, far below a second, so only the finishing error comes
  // back and no notice is shown.
  EXPECT_EQ(tray->invalid_audio_notices.load(), 0);
  EXPECT_EQ(tray->last_tooltip(), "Murmurpad - Bereit");

  const Result<core::SessionId> id = pool.start_recording("test");
  ASSERT_TRUE(id);
  audio::persistent_audio_manager().recording.store(true);
  // Waits in real time until the pool measures strictly more than one second, giving up after
  // five.
  ASSERT_TRUE(murmurpad::testing::eventually(
      [&] { return pool.get_session_duration(*id) > std::chrono::seconds(1); },
      std::chrono::seconds(5)));
  answer = run(stop_voice_recording_and_transcribe(env));
  // Reset before the next fatal check, so a failure there does not leave German set for the tests
  // that follow.
  core::set_current_ui_language("en");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Ungültige Aufnahme - nur Stille erkannt");
  EXPECT_EQ(tray->invalid_audio_notices.load(), 1);
}

// The app state names a session that the pool does not have. The start only clears that mark and
// answers with success, so the caller must start again to record.
TEST_F(CommandsTest, StaleMarksAreClearedInsteadOfStarting) {
  set_current_recording_session(state, "stale-session");
  EXPECT_EQ(*run(start_voice_recording(env, std::nullopt)), "Stale recording state cleared");
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_FALSE(pool.has_recording_session());
}

// A start acts as a toggle when the pool already records: it ends that recording and opens no
// second one.
TEST_F(CommandsTest, AStartWhilePoolRecordsStopsInstead) {
  (void)pool.start_recording("test");
  EXPECT_EQ(*run(start_voice_recording(env, std::string("ui"))), "Recording stopped");
  EXPECT_FALSE(pool.has_recording_session());
}

TEST_F(CommandsTest, ACancelWhileTheOutputOrderIsRegisteredRollsTheStartBack) {
  pipeline->hold_order = true;
  // Spawned as a task of its own, because it will be parked at the gate while this thread runs the
  // cancel.
  runtime::JoinHandle<Result<std::string>> start =
      runtime::spawn(runtime::global().executor(), start_voice_recording(env, std::string("ui")));
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return pipeline->order_waiting.load(); }));
  EXPECT_EQ(run(cancel_current_recording(env)), "Recording cancelled");
  // The cancel has already finished, so the released start has to notice by itself that its
  // session is gone and must not open the capture.
  pipeline->order_gate.notify_one();
  runtime::JoinResult<Result<std::string>> answer = start.wait();
  // Being cancelled is a normal answer for the start: the task ended properly and its result is a
  // success, not an error.
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, "Recording cancelled before audio stream started");
  EXPECT_FALSE(capture_flag());
  EXPECT_FALSE(pool.has_recording_session());
  EXPECT_FALSE(is_recording_in_app_state(state));
}

TEST_F(CommandsTest, MarksGoToTheNextSessionOnly) {
  input::ENTER_AFTER_OUTPUT_REQUESTED.store(true);
  // Asking twice still leaves a single mark, because the request is a flag and not a count. The
  // second take for "first" below finds nothing.
  input::ENTER_AFTER_OUTPUT_REQUESTED.store(true);
  add_shortcut_start_token();
  set_pending_style_mode(core::StyleMode{});
  // Hands over everything that is pending, so the following call for "second" has nothing left to
  // give.
  hand_marks_to_session("first");
  hand_marks_to_session("second");
  EXPECT_TRUE(take_enter_after_output_mark("first"));
  EXPECT_FALSE(take_enter_after_output_mark("first"));
  EXPECT_FALSE(take_enter_after_output_mark("second"));
  EXPECT_TRUE(remove_shortcut_start_token("first"));
  EXPECT_FALSE(remove_shortcut_start_token("second"));
  EXPECT_TRUE(take_session_style_mode("first"));
  EXPECT_FALSE(take_session_style_mode("second"));
  // No shortcut mode was set above, so even the session that received the other marks has none.
  EXPECT_FALSE(take_session_shortcut_mode("first"));
}

}  // namespace
}  // namespace murmurpad::sessions
