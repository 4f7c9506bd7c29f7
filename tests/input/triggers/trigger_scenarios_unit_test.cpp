// The trigger manager's state machine, timers and decisions played as timelines on a fake clock:
// (time, source, press or release) in, host actions with their times out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/triggers/trigger_fakes.hpp"
#include "log/log.hpp"

namespace murmurpad::input::testing {
namespace {

using K = TriggerSourceKind;
using B = TriggerBehavior;
using A = TriggerAction;

// Plays each row of a table against a fresh trigger manager and compares everything the host was
// asked to do with the row's list. A row gives the triggers, the timed steps and the expected
// calls, and may add an audio analysis and a log text. The test moves the clock to a step's time
// before it acts on that step, so timers due earlier fire first. Expected calls start with their
// time in milliseconds, which makes a wrong moment or a wrong order fail as surely as a wrong
// action. After the last step the clock runs on, so that late timers and polls show up too.
enum class Do {
  Press,
  Release,
  KeyUpUnseen,  // the key goes up but the listener reports nothing
  LatePress,    // a press reported after the flags already show the key up
  Reset,        // the recording code resets the trigger state
  HostStops,    // the recording ended without the manager's doing
};

// Steps must be listed in rising time, because the clock is run forward to each one in turn. A
// step without a source acts on the middle mouse button; Reset and HostStops ignore the source.
struct Step {
  int at_ms;
  Do what;
  TriggerSource source = K::MouseMiddle;
};

// The expected list is compared as a whole, so one unwanted extra call fails the row. The analysis
// is what the fake host is given to answer a probe with, and an empty log text means that no
// message is checked.
struct Scenario {
  std::string name;
  std::vector<TriggerConfig> triggers;
  std::vector<Step> steps;
  std::vector<std::string> expected;
  std::optional<RecordingAnalysis> analysis = std::nullopt;
  // A message the run must log.
  std::string logged = {};
};

const TriggerSource kRightOption = K::RightOption;
const TriggerSource kRightShift = K::RightShift;
const TriggerSource kMiddle = K::MouseMiddle;
const TriggerSource kCaps = K::CapsLock;
const TriggerSource kOption = K::Option;

// The numbers agree with each other: 11200 samples at 16000 a second are 0.7 s, the length of the
// 700 ms presses that use them. The silent flag is set directly, so these rows test the decision
// made on it and not the detection of silence. The rms and peak values reappear in the probe's
// expected log line.
RecordingAnalysis analysis(bool silent) {
  return RecordingAnalysis{.sample_count = 11200,
                           .duration_secs = 0.7F,
                           .rms = silent ? 0.001F : 0.05F,
                           .peak = silent ? 0.005F : 0.3F,
                           .sample_rate = 16000,
                           .is_silent = silent};
}

// What a started Record trigger asks for, at `ms`.
std::vector<std::string> started(int ms, bool toggle = false) {
  // The space belongs to the prefix: started(500) gives "500 mark_execute_instruction(Record)",
  // "500 start_recording" and "500 capture_selection(Record)".
  const std::string at = std::to_string(ms) + " ";
  std::vector<std::string> calls = {at + "mark_execute_instruction(Record)"};
  // The pending mark has to come before the start, because the lists are compared in order. Rows
  // with a Toggle trigger pass true here; Hold, DoubleTap and SingleOrLong rows do not.
  if (toggle) calls.push_back(at + "set_short_press_pending");
  calls.push_back(at + "start_recording");
  calls.push_back(at + "capture_selection(Record)");
  return calls;
}

// Lets a row join the usual start calls to its own list. The left side is taken by value, so it
// can grow and be returned without touching the caller's list. Both operands are standard library
// types, so the operator is found only because it is declared in an enclosing namespace of its
// users.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows are filled by position: name, triggers, steps, expected calls, analysis, log text. A row
// that checks a log text but needs no analysis must still pass std::nullopt to keep the places
// right.
const std::vector<Scenario>& scenarios() {
  // The times sit on both sides of the limits. A hold key pressed at 0 starts at 500, so a release
  // at 300 gives nothing and one at 600 stops. Releases after 600 or 700 ms probe the audio first,
  // while those after 1100 or 1200 ms do not. A repeated press after 40 ms is a duplicate, but
  // after 60 ms the key flags decide. A press 20 ms after a release is dropped and one 30 ms after
  // is handled. For SingleOrLong, a press at 300 following a release at 100 is 200 ms away, under
  // the 320 ms window, and is ignored.
  static const std::vector<Scenario> table = {
      {"hold key 600 ms starts at the threshold and stops on release",
       {trigger(kRightOption, B::Hold)},
       {{0, Do::Press, kRightOption}, {600, Do::Release, kRightOption}},
       started(500) +
           std::vector<std::string>{"600 analyze_current_recording(1)", "600 stop_recording"},
       std::nullopt,
       "Hold mode: threshold exceeded, starting recording for RightOption"},
      {"hold key released at 300 ms does nothing",
       {trigger(kRightOption, B::Hold)},
       {{0, Do::Press, kRightOption}, {300, Do::Release, kRightOption}},
       {}},
      {"hold key whose key-up is missed: the poll synthesises the release",
       {trigger(kRightOption, B::Hold)},
       {{0, Do::Press, kRightOption}, {1150, Do::KeyUpUnseen, kRightOption}},
       started(500) + std::vector<std::string>{"1200 stop_recording"},
       std::nullopt,
       "🎯 [Triggers] Poll detected release for RightOption, synthesizing key up"},
      {"hold mouse button starts at once; a short press is cancelled silently",
       {trigger(kMiddle, B::Hold)},
       {{0, Do::Press}, {300, Do::Release}},
       started(0) + std::vector<std::string>{"300 silent_cancel"},
       std::nullopt,
       "Hold mode: short press 300ms < 500ms, silently cancelling for MouseMiddle"},
      {"hold mouse button 700 ms over silence: probe, then silent cancel",
       {trigger(kMiddle, B::Hold)},
       {{0, Do::Press}, {700, Do::Release}},
       started(0) +
           std::vector<std::string>{"700 analyze_current_recording(1)", "700 silent_cancel"},
       analysis(true),
       "Hold mode: audio probe duration=0.7s rms=0.001 max_amp=0.005 silent=true (press_ms=700)"},
      {"hold mouse button 700 ms over speech: probe, then a normal stop",
       {trigger(kMiddle, B::Hold)},
       {{0, Do::Press}, {700, Do::Release}},
       started(0) +
           std::vector<std::string>{"700 analyze_current_recording(1)", "700 stop_recording"},
       analysis(false),
       "🔑 [ResetKey] Stop context: source=MouseMiddle press_ms=700 threshold_ms=500"},
      {"hold timer finds another trigger recording",
       {trigger(kRightOption, B::Hold), trigger(kMiddle, B::Toggle)},
       {{0, Do::Press, kRightOption},
        {100, Do::Press, kMiddle},
        {150, Do::Release, kMiddle},
        {700, Do::Release, kRightOption}},
       started(100, true) + std::vector<std::string>{"150 show_bubble_after_short_press"},
       std::nullopt,
       "Hold mode: recording already active, skipping delayed start for RightOption"},
      {"second press 40 ms later is a duplicate",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press}, {40, Do::Press}, {100, Do::Release}},
       started(0, true) + std::vector<std::string>{"100 show_bubble_after_short_press"},
       std::nullopt,
       "🧊 [Triggers] Dedup suppressed duplicate source=MouseMiddle is_press=true elapsed_ms=40"},
      {"second press 60 ms later with the key still down is a repeat",
       {trigger(kRightOption, B::Toggle)},
       {{0, Do::Press, kRightOption}, {60, Do::Press, kRightOption}},
       started(0, true) + std::vector<std::string>{"500 silent_cancel"},
       std::nullopt,
       "🧊 [Triggers] Dedup suppressed repeat source=RightOption elapsed_ms=60 flags=pressed"},
      {"second press 60 ms later with the key up clears the stale press",
       {trigger(kRightOption, B::Toggle)},
       {{0, Do::Press, kRightOption},
        {30, Do::KeyUpUnseen, kRightOption},
        {60, Do::LatePress, kRightOption}},
       started(0, true) + std::vector<std::string>{"60 stop_recording"},
       std::nullopt,
       "🧊 [Triggers] Dedup stale press cleared for RightOption (flags show released)"},
      {"a press 20 ms after a release is a ghost",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press}, {100, Do::Release}, {120, Do::Press}},
       started(0, true) + std::vector<std::string>{"100 show_bubble_after_short_press"},
       std::nullopt,
       "🧊 [Triggers] Dedup suppressed ghost press source=MouseMiddle elapsed_ms=20"},
      {"a press 30 ms after a release is handled",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press}, {100, Do::Release}, {130, Do::Press}, {200, Do::Release}},
       started(0, true) +
           std::vector<std::string>{"100 show_bubble_after_short_press", "130 stop_recording"}},
      {"double taps are never deduplicated",
       {trigger(kMiddle, B::DoubleTap)},
       {{0, Do::Press}, {20, Do::Press}},
       started(0) + std::vector<std::string>{"20 stop_recording"}},
      {"toggle held past the threshold is cancelled silently and its release consumed",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press},
        {550, Do::Reset},
        {700, Do::Release},
        {1000, Do::Press},
        {1100, Do::Release}},
       started(0, true) + std::vector<std::string>{"500 silent_cancel"} + started(1000, true) +
           std::vector<std::string>{"1100 show_bubble_after_short_press"},
       std::nullopt,
       "Toggle mode: long hold detected, silently cancelling for MouseMiddle"},
      {"toggle key held past the threshold while its flags show it down",
       {trigger(kRightOption, B::Toggle)},
       {{0, Do::Press, kRightOption}, {800, Do::KeyUpUnseen, kRightOption}},
       started(0, true) + std::vector<std::string>{"500 silent_cancel"}},
      {"toggle: first press starts, its release defers the effects, second press stops",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press}, {100, Do::Release}, {900, Do::Press}, {1000, Do::Release}},
       started(0, true) +
           std::vector<std::string>{"100 show_bubble_after_short_press", "900 stop_recording"}},
      {"single_or_long short press on Right Shift keeps recording and sends one reset key",
       {trigger(kRightShift, B::SingleOrLong)},
       {{0, Do::Press, kRightShift},
        {200, Do::Release, kRightShift},
        {210, Do::Press, kRightShift},
        {230, Do::Release, kRightShift}},
       started(0) + std::vector<std::string>{"200 send_reset_key(Shift)", "200 show_bubble"},
       std::nullopt,
       "🎯 [TriggerTiming] Short press keep: source=RightShift press_ms=200 threshold_ms=500 "
       "started_on_press=true behavior=SingleOrLong"},
      {"single_or_long long press on Right Shift stops, then sends the reset key",
       {trigger(kRightShift, B::SingleOrLong)},
       {{0, Do::Press, kRightShift}, {1200, Do::Release, kRightShift}},
       started(0) + std::vector<std::string>{"1200 stop_recording", "1200 send_reset_key(Shift)"},
       std::nullopt,
       "🔑 [ResetKey] Sending reset key Shift for RightShift"},
      {"single_or_long press within the double-tap window is ignored and keeps recording",
       {trigger(kMiddle, B::SingleOrLong)},
       {{0, Do::Press},
        {100, Do::Release},
        {300, Do::Press},
        {400, Do::Release},
        {900, Do::Press},
        {1000, Do::Release}},
       started(0) +
           std::vector<std::string>{"100 show_bubble", "400 show_bubble", "1000 stop_recording"},
       std::nullopt,
       "🎯 [BehaviorHandler] SingleOrLong: debouncing double tap (200ms < 320ms), ignoring press"},
      {"single_or_long long press over silence keeps recording",
       {trigger(kMiddle, B::SingleOrLong)},
       {{0, Do::Press}, {700, Do::Release}, {1500, Do::Press}, {1600, Do::Release}},
       started(0) +
           std::vector<std::string>{"700 analyze_current_recording(1)", "1600 stop_recording"},
       analysis(true),
       "Smart mode: short silent long-press, treating as short press (keep recording) for "
       "MouseMiddle"},
      {"a stale recording belief is cleared before the rules run",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Press},
        {100, Do::Release},
        {200, Do::HostStops},
        {900, Do::Press},
        {1000, Do::Release}},
       started(0, true) + std::vector<std::string>{"100 show_bubble_after_short_press"} +
           started(900, true) + std::vector<std::string>{"1000 show_bubble_after_short_press"}},
      {"Caps Lock release without press: ignored when idle, a stop while recording",
       {trigger(kCaps, B::Toggle), trigger(kMiddle, B::Toggle)},
       {{0, Do::Release, kCaps}, {100, Do::Press}, {150, Do::Release}, {300, Do::Release, kCaps}},
       started(100, true) +
           std::vector<std::string>{"150 show_bubble_after_short_press", "300 stop_recording"},
       std::nullopt,
       "[BehaviorHandler] Ignoring release without press for CapsLock (idle): source=CapsLock "
       "behavior=Toggle"},
      {"two releases without press 150 ms apart: the second is suppressed",
       {trigger(kMiddle, B::Toggle)},
       {{0, Do::Release}, {150, Do::Release}},
       started(0, true),
       std::nullopt,
       "[BehaviorHandler] Suppressing duplicate release without press: source=MouseMiddle "
       "behavior=Toggle"},
      {"a modifier's stop is ignored while a hold shortcut holds the recording",
       {trigger(TriggerSource::standard_shortcut("Option+Tab"), B::Hold),
        trigger(kOption, B::Toggle)},
       {{0, Do::Press, TriggerSource::standard_shortcut("Option+Tab")}, {100, Do::Press, kOption}},
       started(0),
       std::nullopt,
       "🎯 [Triggers] Ignoring stop from Option while StandardShortcut(\"Option+Tab\") is held"},
      {"a mouse button's stop is carried out while a hold shortcut is held",
       {trigger(TriggerSource::standard_shortcut("Option+Tab"), B::Hold),
        trigger(kMiddle, B::Toggle)},
       {{0, Do::Press, TriggerSource::standard_shortcut("Option+Tab")}, {100, Do::Press}},
       started(0) + std::vector<std::string>{"100 stop_recording"}},
      {"actions: RecordWithEnter asks for Enter first, ExecuteInstruction captures with it",
       {trigger(kMiddle, B::Hold, A::RecordWithEnter),
        trigger(K::MouseX1, B::Hold, A::ExecuteInstruction)},
       {{0, Do::Press}, {1100, Do::Release}, {1200, Do::Press, K::MouseX1}},
       {"0 mark_execute_instruction(RecordWithEnter)", "0 request_enter_after_output",
        "0 start_recording", "0 capture_selection(RecordWithEnter)", "1100 stop_recording",
        "1200 mark_execute_instruction(ExecuteInstruction)", "1200 start_recording",
        "1200 capture_selection(ExecuteInstruction)"}},
      {"actions: Cancel cancels, Enter sends Enter, PastePrevious does nothing",
       {trigger(kMiddle, B::Toggle, A::Cancel), trigger(K::MouseX1, B::Toggle, A::Enter),
        trigger(K::MouseX2, B::Toggle, A::PastePrevious)},
       {{0, Do::Press},
        {50, Do::Release},
        {100, Do::Press, K::MouseX1},
        {150, Do::Release, K::MouseX1},
        {200, Do::Press, K::MouseX2},
        {250, Do::Release, K::MouseX2}},
       {"0 cancel_recording", "100 send_enter_key"}},
  };
  return table;
}

class TriggerScenario : public ::testing::TestWithParam<Scenario> {};

// Every row gets its own rig, so no held key, timer or recording leaks from one scenario into the
// next.
TEST_P(TriggerScenario, GivesTheHostActions) {
  const Scenario& scenario = GetParam();
  // Set up before the rig so that messages logged while the manager is built and configured are
  // captured as well, and destroyed after it.
  log::ScopedCapture capture;
  ManagerRig rig;
  // Must be in place before the first step, since a release may ask for it at once. With
  // std::nullopt the 600 ms hold row still expects a normal stop after the probe.
  rig.host->set_analysis(scenario.analysis);
  rig.apply(scenario.triggers);
  for (const Step& step : scenario.steps) {
    // Running the clock first lets due timers act before the input: in the 600 ms hold row the
    // start at 500 happens before the release is sent.
    rig.run_until(step.at_ms);
    switch (step.what) {
      case Do::Press:
        rig.press(step.source);
        break;
      case Do::Release:
        rig.release(step.source);
        break;
      case Do::KeyUpUnseen:
        // Only the platform's key state changes. The manager has to find out by itself: in the
        // missed key-up row the key rises at 1150 and the poll stops the recording at 1200.
        rig.platform->set_key(step.source, false);
        break;
      case Do::LatePress:
        // Goes straight to the manager so that the key state left by an earlier KeyUpUnseen still
        // reads as up. At 60 ms the manager then clears the stale press and handles this one as
        // new, which stops the recording.
        rig.manager->dispatch_trigger_event(step.source, true);
        break;
      case Do::Reset:
        // In the long toggle row this falls at 550, between the silent cancel at 500 and the
        // release at 700. That release must still be swallowed, and the press at 1000 must start
        // afresh.
        rig.manager->reset_after_recording();
        break;
      case Do::HostStops:
        // The manager is not told. The press at 900 must notice that the host no longer records
        // and start again instead of stopping.
        rig.host->set_recording(false);
        break;
    }
  }
  // The extra 1500 ms are well past the 500 ms threshold, so pending timers have their say: the
  // repeat row ends its steps at 60 but expects a silent cancel at 500. A row needs at least one
  // step, because back() on an empty vector is undefined.
  rig.run_until(scenario.steps.back().at_ms + 1500);
  EXPECT_EQ(rig.host->calls(), scenario.expected);
  if (!scenario.logged.empty()) {
    // Written where the default filter keeps it, so a log a user sends holds it.
    bool found = false;
    for (const log::Record& record : capture.records()) {
      // A part of the message is enough to match, but the level counts too: the right text logged
      // below info does not satisfy the row.
      found = found || (record.level >= log::Level::info &&
                        record.message.find(scenario.logged) != std::string::npos);
    }
    EXPECT_TRUE(found) << "not logged at info or above: " << scenario.logged;
  }
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names and requires them to be
  // unique. "hold key 600 ms" becomes "hold_key_600_ms", so two rows whose names differ only in
  // punctuation would clash.
  for (char c : info.param.name)
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

// Each table row becomes a test of its own, so a failure is reported under the row's name and the
// other rows still run.
INSTANTIATE_TEST_SUITE_P(Timelines, TriggerScenario, ::testing::ValuesIn(scenarios()),
                         scenario_name);

}  // namespace
}  // namespace murmurpad::input::testing
