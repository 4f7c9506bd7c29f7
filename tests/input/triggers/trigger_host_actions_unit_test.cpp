// The application's trigger host over fake services: what each operation asks of the sessions,
// the pipeline, the focus monitor and the bubble, and the level analysis of the recording.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "input/keyboard_simulator.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

// Writes each operation to calls and answers the queries from public fields that the test sets.
// The fields do not follow the operations: starting a recording leaves recording false until the
// test changes it.
class FakeServices final : public TriggerHostServices {
 public:
  asio::awaitable<Result<std::string>> start_voice_recording(std::string source) override {
    // Written before the failure check, so a failed attempt appears in calls as well. The stop,
    // show and hide operations do the same.
    calls.push_back("start " + source);
    if (fail_actions) co_return fail("start failed");
    co_return std::string("session-1");
  }
  asio::awaitable<Result<>> stop_voice_recording_and_transcribe() override {
    calls.push_back("stop");
    if (fail_actions) co_return fail("stop failed");
    co_return Result<>{};
  }
  asio::awaitable<Result<>> cancel_current_recording() override {
    calls.push_back("cancel");
    // This failure depends on recording, not on fail_actions, so a rig in its default state
    // already refuses a cancel.
    if (!recording) co_return fail("No active recording or processing to cancel");
    co_return Result<>{};
  }
  asio::awaitable<void> special_trigger_silent_cancel() override {
    calls.push_back("silent cancel");
    // With no co_await in the body, this co_return is what makes the function a coroutine.
    co_return;
  }
  asio::awaitable<void> apply_deferred_start_effects() override {
    calls.push_back("deferred effects");
    co_return;
  }
  // Separate from the session flag below, so that a test can set either one alone. The state test
  // turns on the capture, the toggle test the session.
  bool capture_stream_recording() override { return capture; }
  bool any_session_recording() override { return recording; }
  bool any_session_processing() override { return processing; }
  std::optional<SessionAudio> current_session_audio() override { return audio; }
  // The result tells the host whether there was a decision to resolve. False sends an Escape on to
  // the pending output.
  asio::awaitable<Result<bool>> postprocess_and_output_text(bool reject) override {
    calls.push_back(reject ? "resolve polish reject" : "resolve polish accept");
    co_return polish_pending;
  }
  std::optional<std::string> pending_output_session() override { return pending_output; }
  void clear_pending_output() override { calls.push_back("clear pending output"); }
  void clear_pending_selection() override { calls.push_back("clear pending selection"); }
  void start_selection_capture(SelectionCaptureMode mode) override {
    calls.push_back("capture " + std::string(log_name(mode)));
  }
  BubblePhase bubble_phase() override { return phase; }
  asio::awaitable<Result<>> show_floating_bubble() override {
    calls.push_back("show bubble");
    if (fail_actions) co_return fail("no window");
    co_return Result<>{};
  }
  asio::awaitable<Result<>> hide_floating_bubble(std::string reason) override {
    calls.push_back("hide bubble " + reason);
    if (fail_actions) co_return fail("no window");
    co_return Result<>{};
  }
  void clear_active_bubble_session(const std::string& id) override {
    calls.push_back("clear bubble session " + id);
  }
  void unregister_escape_shortcut() override { calls.push_back("unregister escape"); }

  bool capture = false;
  bool recording = false;
  bool processing = false;
  bool fail_actions = false;
  bool polish_pending = false;
  BubblePhase phase = BubblePhase::Ready;
  std::optional<std::string> pending_output;
  std::optional<SessionAudio> audio;
  std::vector<std::string> calls;
};

// Runs the host's tasks on an io_context that moves only when the test calls run(), so a test can
// look at the services before and after.
struct HostRig {
  boost::asio::io_context io;
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  SpeechTriggerHost host{services, io.get_executor()};
  void run() {
    // Needed for every run after the first, since run() leaves the context stopped once its work
    // is done.
    io.restart();
    io.run();
  }
};

TEST(SpeechTriggerHost, RecordingAndBusyStates) {
  HostRig rig;
  FakeServices& s = *rig.services;
  EXPECT_FALSE(rig.host.is_recording());
  EXPECT_FALSE(rig.host.is_busy());
  s.capture = true;
  EXPECT_TRUE(rig.host.is_recording());
  EXPECT_TRUE(rig.host.is_busy());
  s.capture = false;
  s.processing = true;
  EXPECT_FALSE(rig.host.is_recording());
  EXPECT_TRUE(rig.host.is_busy());
  s.processing = false;
  // Goes through the phases by number with no recording, processing or pending output set, so the
  // phase alone decides the result. It is streamed into the failure message to show which one was
  // wrong.
  for (int phase = 0; phase <= 8; ++phase) {
    s.phase = static_cast<BubblePhase>(phase);
    const bool busy = phase == 2 || phase == 3 || phase == 4 || phase == 6 || phase == 7;
    EXPECT_EQ(rig.host.is_busy(), busy) << phase;
  }
  s.phase = BubblePhase::PendingOutput;
  // The loop above ran without an output session. Here one is set along with the phase, and the
  // host has to count as busy.
  s.pending_output = "session-9";
  EXPECT_TRUE(rig.host.is_busy());
}

TEST(SpeechTriggerHost, FlagsAndSelectionCapture) {
  log::ScopedCapture capture;
  HostRig rig;
  // None of these actions may raise the instruction flag, which is checked once after the loop.
  for (TriggerAction action :
       {TriggerAction::Record, TriggerAction::RecordWithEnter, TriggerAction::Cancel,
        TriggerAction::PastePrevious, TriggerAction::Enter}) {
    rig.host.mark_execute_instruction(action);
  }
  EXPECT_FALSE(EXECUTE_INSTRUCTION_REQUESTED.load());
  rig.host.mark_execute_instruction(TriggerAction::ExecuteInstruction);
  // The flags are globals shared by the whole process. The exchange checks the value and lowers it
  // in one step, so nothing is left over for a later test.
  EXPECT_TRUE(EXECUTE_INSTRUCTION_REQUESTED.exchange(false));
  rig.host.request_enter_after_output();
  EXPECT_TRUE(ENTER_AFTER_OUTPUT_REQUESTED.exchange(false));
  rig.host.set_short_press_pending();
  EXPECT_TRUE(SHORT_PRESS_PENDING.exchange(false));

  rig.host.capture_selection(TriggerAction::ExecuteInstruction);
  rig.host.capture_selection(TriggerAction::RecordWithEnter);
  // Each capture first drops the earlier selection, so that an old one cannot be used if the new
  // capture finds nothing. The action picks the mode: ExecuteInstruction may fall back on the
  // clipboard, RecordWithEnter may not.
  EXPECT_EQ(rig.services->calls,
            (std::vector<std::string>{"clear pending selection", "capture SelectionOrClipboard",
                                      "clear pending selection", "capture SelectionOnly"}));
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "🎯 [Trigger] Capturing selection for ExecuteInstruction (mode: SelectionOrClipboard)"));
}

TEST(SpeechTriggerHost, RecordingActionsRunAsTasksAndLogTheirOutcome) {
  log::ScopedCapture capture;
  HostRig rig;
  rig.host.start_recording();
  rig.host.stop_recording();
  rig.host.show_bubble();
  EXPECT_TRUE(rig.services->calls.empty());  // nothing runs on the caller's thread
  rig.run();
  rig.host.silent_cancel();
  rig.host.show_bubble_after_short_press();
  rig.host.toggle_recording();  // not recording: starts
  rig.run();
  // Set by hand, because the fake's start does not change it. The next toggle sees a recording
  // session and stops.
  rig.services->recording = true;
  rig.host.toggle_recording();  // recording: stops
  rig.run();
  // A toggle asks the services for the same start and stop as the direct calls, so the two differ
  // just in their log text. The bubble after a short press shows up as the deferred start effects,
  // not as a second show bubble.
  EXPECT_EQ(
      rig.services->calls,
      (std::vector<std::string>{"start special_trigger", "stop", "show bubble", "silent cancel",
                                "deferred effects", "start special_trigger", "stop"}));
  EXPECT_TRUE(capture.contains(log::Level::info, "Recording started via special trigger"));
  EXPECT_TRUE(capture.contains(log::Level::info, "Recording toggled ON via special trigger"));
  EXPECT_TRUE(capture.contains(log::Level::info, "Recording toggled OFF via special trigger"));
  EXPECT_TRUE(
      capture.contains(log::Level::info, "Recording silently cancelled via special trigger"));

  // The same three actions now fail. The host has no caller left to return an error to once the
  // task runs, so each one must end in the error log with its reason.
  rig.services->fail_actions = true;
  rig.host.start_recording();
  rig.host.stop_recording();
  rig.host.show_bubble();
  rig.run();
  EXPECT_TRUE(
      capture.contains(log::Level::error, "Failed to start recording via trigger: start failed"));
  EXPECT_TRUE(
      capture.contains(log::Level::error, "Failed to stop recording via trigger: stop failed"));
  EXPECT_TRUE(capture.contains(log::Level::error, "Failed to show bubble via trigger: no window"));
}

TEST(SpeechTriggerHost, EscapeResolvesAPolishDecisionFirst) {
  log::ScopedCapture capture;
  HostRig rig;
  // Three things could react to Escape here: a polish decision, a pending output and a recording.
  // The single expected call shows that the first one ends the handling and leaves the other two
  // as they were.
  rig.services->phase = BubblePhase::PolishRejected;
  rig.services->polish_pending = true;
  rig.services->pending_output = "session-2";
  rig.services->recording = true;
  rig.host.cancel_recording();
  rig.run();
  EXPECT_EQ(rig.services->calls, (std::vector<std::string>{"resolve polish reject"}));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "📋 Polish decision rejected via Escape key (special trigger)"));
}

TEST(SpeechTriggerHost, EscapeDismissesAPendingOutputWithoutTouchingTheRecording) {
  log::ScopedCapture capture;
  HostRig rig;
  // With polish_pending false the reject is tried but reports that there was nothing to resolve,
  // so the handling moves on to the pending output.
  rig.services->phase = BubblePhase::PolishRejected;  // but no decision is pending
  rig.services->pending_output = "session-2";
  rig.services->recording = true;
  // Makes hiding the bubble fail. It is the last step, so the output, the bubble session and the
  // Escape shortcut are already dealt with, and the failure is just a warning.
  rig.services->fail_actions = true;
  rig.host.cancel_recording();
  rig.run();
  // There is no cancel in the list although a recording is set: dismissing the output uses up the
  // Escape.
  EXPECT_EQ(rig.services->calls,
            (std::vector<std::string>{"resolve polish reject", "clear pending output",
                                      "clear bubble session session-2", "unregister escape",
                                      "hide bubble pending-output-esc-trigger"}));
  EXPECT_TRUE(
      capture.contains(log::Level::warn, "📋 Failed to hide pending output bubble: no window"));
}

TEST(SpeechTriggerHost, EscapeWithNothingToCancelLogsTheCancelError) {
  log::ScopedCapture capture;
  HostRig rig;
  rig.host.cancel_recording();
  rig.run();
  // In the default phase, with no output pending, the host goes straight to the cancel without
  // trying a polish decision first.
  EXPECT_EQ(rig.services->calls, (std::vector<std::string>{"cancel"}));
  EXPECT_TRUE(capture.contains(log::Level::error,
                               "Failed to cancel recording via trigger: No active recording or "
                               "processing to cancel"));
}

// Notes clicked keys in a vector owned by the test, since the simulator itself belongs to whoever
// asked the factory for it. The other operations succeed without a record, so a key sent by press
// and release would not show up in clicks.
class RecordingSimulator final : public KeyboardSimulator {
 public:
  explicit RecordingSimulator(std::vector<SimulatedKey>* clicks) : clicks_(clicks) {}
  Result<> click(SimulatedKey key) override {
    clicks_->push_back(key);
    return {};
  }
  Result<> press(SimulatedKey) override { return {}; }
  Result<> release(SimulatedKey) override { return {}; }
  Result<> release_held_modifiers() override { return {}; }
  void restore_held_modifiers() override {}
  Result<> enter_text(std::string_view) override { return {}; }
  void end_text_entry() override {}

 private:
  std::vector<SimulatedKey>* clicks_;
};

TEST(SpeechTriggerHost, KeysGoThroughTheKeyboardSimulator) {
  log::ScopedCapture capture;
  HostRig rig;
  // Has to come before the factory is installed, as this is the case where no simulator can be
  // created. The error is logged at once, with no run() of the rig.
  rig.host.send_enter_key();
  EXPECT_TRUE(capture.contains(log::Level::error,
                               "❌ Failed to send Enter key from special trigger: Failed to create "
                               "keyboard simulator: "));
  // Static, so the lambda can use it without a capture and the pointer handed to the simulator
  // stays valid after the test has returned.
  static std::vector<SimulatedKey> clicks;
  ASSERT_TRUE(
      install_keyboard_simulator_factory([]() -> Result<std::unique_ptr<KeyboardSimulator>> {
        return std::make_unique<RecordingSimulator>(&clicks);
      }));
  rig.host.send_enter_key();
  rig.host.send_reset_key(ResetKey::CapsLock);
  rig.host.send_reset_key(ResetKey::Shift);
  // Three sends give two clicks, because the Caps Lock reset is skipped: a click on that key would
  // switch the lock itself.
  EXPECT_EQ(clicks, (std::vector<SimulatedKey>{SimulatedKey::Return, SimulatedKey::Shift}));
  EXPECT_TRUE(capture.contains(log::Level::info, "⏎ Enter key sent via special trigger"));
  EXPECT_TRUE(capture.contains(log::Level::info, "🔑 [ResetKey] Skipping CapsLock reset"));
}

TEST(SpeechTriggerHost, AnalysesOnlyShortRecordings) {
  // Builds a recording of constant level at 16000 samples per second: 0.8 s gives 12800 samples.
  // With a constant value, the RMS and the peak both equal its magnitude.
  const auto samples = [](double secs, float value) {
    return std::vector<float>(static_cast<std::size_t>(secs * 16000), value);
  };
  std::optional<RecordingAnalysis> speech = analyze_recording(samples(0.8, 0.005F), 16000, 1.0F);
  ASSERT_TRUE(speech);
  EXPECT_EQ(speech->sample_count, 12800u);
  EXPECT_FLOAT_EQ(speech->duration_secs, 0.8F);
  EXPECT_NEAR(speech->rms, 0.005F, 1e-6);
  EXPECT_FLOAT_EQ(speech->peak, 0.005F);
  EXPECT_FALSE(speech->is_silent);  // the RMS is not below 0.002
  // The RMS squares the samples, so -0.001 counts as 0.001, which is below the 0.002 limit.
  EXPECT_TRUE(analyze_recording(samples(0.8, -0.001F), 16000, 1.0F)->is_silent);
  // 1.2 s is over the 1.0 s maximum, so there is no analysis at all, not even a silent one.
  EXPECT_FALSE(analyze_recording(samples(1.2, 0.0F), 16000, 1.0F));
  // Without a sample rate no duration can be computed, so the result is empty. The same empty
  // samples at 16000 do give an analysis, with zero values and marked silent.
  EXPECT_FALSE(analyze_recording({}, 0, 1.0F));
  EXPECT_EQ(analyze_recording({}, 16000, 1.0F),
            (RecordingAnalysis{.sample_rate = 16000, .is_silent = true}));

  HostRig rig;
  EXPECT_FALSE(rig.host.analyze_current_recording(1.0F));  // no session yet
  // Half a second is within the 1.0 s limit, so the host passes the session's samples on to the
  // analysis and the peak is their value, 0.3.
  rig.services->audio = SessionAudio{.samples = samples(0.5, 0.3F), .sample_rate = 16000};
  EXPECT_FLOAT_EQ(rig.host.analyze_current_recording(1.0F)->peak, 0.3F);
}

}  // namespace
}  // namespace murmurpad::input
