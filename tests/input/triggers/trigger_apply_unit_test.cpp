// Putting settings in force, and the reset after a recording.
#include <gtest/gtest.h>

#include "input/triggers/trigger_fakes.hpp"
#include "log/log.hpp"

namespace murmurpad::input::testing {
namespace {

using K = TriggerSourceKind;
using B = TriggerBehavior;

// At any level.
bool logged(const log::ScopedCapture& capture, std::string_view text) {
  // Part of a message is enough for a match, but a record below info is passed over, so a text
  // logged at debug level counts as absent.
  for (const log::Record& record : capture.records()) {
    // Written where the default filter keeps it, so a log a user sends holds it.
    if (record.level >= log::Level::info && record.message.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(ApplyTriggerSettings, OnlyDisabledEntriesStopTheListenerAndCapsLockMode) {
  log::ScopedCapture capture;
  ManagerRig rig;
  rig.apply({trigger(K::MouseX2, B::Toggle)});
  TriggerConfig disabled = trigger(K::CapsLock, B::Toggle);
  disabled.enabled = false;
  rig.apply({disabled});
  // Both apply calls write to one log, three entries each. The first starts the listener and names
  // the button; the second stops the listener, sends an empty button list and turns the Caps Lock
  // mode off again, although its entry is for Caps Lock, because that entry is disabled.
  EXPECT_EQ(rig.platform->log,
            (std::vector<std::string>{"listener start 1", "mouse buttons MouseX2",
                                      "capslock trigger mode off", "listener stop", "mouse buttons",
                                      "capslock trigger mode off"}));
  // The count covers enabled entries. The space after the number ends it, so that a longer number
  // starting with the same digit would not match.
  EXPECT_TRUE(logged(capture, "Special trigger settings updated: 0 "));
  EXPECT_TRUE(logged(capture, "🎯 [X11] Enabling mouse hook for 1 button(s): [MouseX2]"));
  EXPECT_FALSE(rig.manager->key_listener_running());
  // The disabled entry is still part of the stored settings, even though nothing was put in force
  // for it.
  EXPECT_EQ(rig.manager->settings().triggers.size(), 1u);
}

TEST(ApplyTriggerSettings, ARunningListenerIsReconfigured) {
  ManagerRig rig;
  rig.apply({trigger(K::RightOption, B::Hold)});
  rig.apply({trigger(K::RightOption, B::Toggle), trigger(K::Fn, B::Hold)});
  // Entries 0 to 2 come from the first apply (listener start, mouse buttons, Caps Lock mode), so
  // entry 3 is the first step of the second one. It is a configure with two triggers, not a stop
  // and a new start.
  EXPECT_EQ(rig.platform->log[3], "listener configure 2");
  EXPECT_TRUE(rig.manager->key_listener_running());
}

TEST(ApplyTriggerSettings, AFailedListenerStartIsLoggedAndTheRestRuns) {
  log::ScopedCapture capture;
  ManagerRig rig;
  // Has to be set before apply, since the fake checks it when the listener is started.
  rig.platform->listener_fails = true;
  rig.apply({trigger(K::CapsLock, B::Hold)});
  EXPECT_TRUE(capture.contains(log::Level::error,
                               "Failed to start key listener: no listener triggers enabled"));
  // The fake logs nothing for a failed start, so the log begins with the mouse buttons. The steps
  // after the listener must not depend on its success.
  EXPECT_EQ(rig.platform->log,
            (std::vector<std::string>{"mouse buttons", "capslock trigger mode on"}));
}

TEST(ApplyTriggerSettings, CapsLockShortcutsAndRepeatedSources) {
  log::ScopedCapture capture;
  ManagerRig rig;
  // Four entries go in, two of them for the same button, and the logged count is still 4. Both
  // shortcuts contain Caps Lock, but just Shift+Caps Lock is taken as a Caps Lock trigger;
  // CapsLock+A is not.
  rig.apply({trigger(TriggerSource::standard_shortcut("Shift+Caps Lock"), B::Toggle),
             trigger(TriggerSource::standard_shortcut("CapsLock+A"), B::Toggle),
             trigger(K::MouseMiddle, B::Toggle), trigger(K::MouseMiddle, B::Hold)},
            700, 250);
  EXPECT_TRUE(logged(capture, "Special trigger settings updated: 4 "));
  EXPECT_TRUE(
      logged(capture, "🔑 [X11] Found CapsLock trigger: StandardShortcut(\"Shift+Caps Lock\")"));
  EXPECT_FALSE(logged(capture, "Found CapsLock trigger: StandardShortcut(\"CapsLock+A\")"));
  EXPECT_EQ(rig.platform->log.back(), "capslock trigger mode on");
  // The later entry for the middle button is the one in force: a hold press starts at once.
  rig.press(K::MouseMiddle);
  // The release comes at 300 ms, short of the 700 ms threshold set above, and the last thing the
  // host sees is a silent cancel.
  rig.run_until(300);
  rig.release(K::MouseMiddle);
  EXPECT_EQ(rig.host->calls().back(), "300 silent_cancel");
  EXPECT_EQ(rig.manager->settings().hold_threshold_ms, 700u);
  EXPECT_EQ(rig.manager->settings().double_tap_threshold_ms, 250u);
}

TEST(ApplyTriggerSettings, ANewHoldThresholdTimesTheHoldTimer) {
  ManagerRig rig;
  rig.apply({trigger(K::RightControl, B::Hold)}, 200);
  rig.press(K::RightControl);
  rig.run_until(400);
  // The recording is the second host call, hence index 1. Its stamp is 200, the threshold passed
  // to apply, where the rig's default would have given 500. The 10 ms steps of run_until hit 200
  // exactly.
  EXPECT_EQ(rig.host->calls().at(1), "200 start_recording");
}

TEST(ResetAfterRecording, ForgetsPressesAndTurnsTheLedOff) {
  log::ScopedCapture capture;
  ManagerRig rig;
  rig.apply({trigger(K::MouseMiddle, B::Hold)});
  rig.press(K::MouseMiddle);
  rig.manager->reset_after_recording();
  // The press is remembered in three places: the recording flag, the source's state and the dedup
  // entry. The reset has to clear them all, or the next press would be judged against a recording
  // that is over.
  EXPECT_FALSE(rig.manager->recording());
  EXPECT_FALSE(rig.manager->source_state(K::MouseMiddle)->pressed);
  EXPECT_FALSE(rig.manager->dedup_entry(K::MouseMiddle));
  EXPECT_EQ(rig.platform->log.back(), "listener reset");
  // The LED is switched off before the listener is reset, so it is the entry before the last.
  EXPECT_EQ(rig.platform->log.end()[-2], "led off");
  EXPECT_TRUE(logged(capture, "🔄 [Triggers] Trigger state reset complete (dedup_cache cleared)"));
  // The forgotten press's release is a release without press: ignored for hold.
  rig.release(K::MouseMiddle);
  EXPECT_TRUE(logged(capture,
                     "🎯 [BehaviorHandler] Release ignored (no prior press): "
                     "source=MouseMiddle behavior=Hold action=Record "
                     "state_recording=false"));
}

TEST(CapsLockState, APressReadsTheLedAndAReleaseClearsThePress) {
  log::ScopedCapture capture;
  ManagerRig rig;
  rig.apply({trigger(K::CapsLock, B::DoubleTap)});
  // Set before the press, because the manager reads the LED while it handles the press and logs
  // the value.
  rig.platform->led = true;
  rig.press(K::CapsLock);
  EXPECT_TRUE(rig.manager->caps_lock_pressed());
  EXPECT_TRUE(logged(capture, "🔑 [CapsLock] Marked pressed, LED state on press: true"));
  EXPECT_TRUE(logged(capture, "🔑 [CapsLock] Press detected, LED state = true"));
  rig.run_until(300);  // the release poll sees Caps Lock still held
  rig.release(K::CapsLock);
  EXPECT_FALSE(rig.manager->caps_lock_pressed());
  // Applying settings with a Caps Lock trigger forgets a press nobody released.
  rig.run_until(400);
  rig.press(K::CapsLock);
  rig.apply({trigger(K::CapsLock, B::DoubleTap)});
  EXPECT_FALSE(rig.manager->caps_lock_pressed());
  // No release was played for the second press, and the fake platform has no modifier flag for
  // Caps Lock. The poll still reports a release by 600 ms, after apply has cleared the press.
  rig.run_until(600);
  EXPECT_TRUE(logged(capture, "🔑 [CapsLock] Release detected via poll, synthesizing key up"));
}

TEST(UnconfiguredSource, APressDecidesNothingAndItsPollEndsAtOnce) {
  log::ScopedCapture capture;
  ManagerRig rig;
  rig.apply({trigger(K::MouseMiddle, B::Toggle)});
  // RightControl is not among the applied triggers, so the event is received and logged with
  // behavior None but leads to no action.
  rig.press(K::RightControl);
  EXPECT_TRUE(logged(capture, "🎯 [TriggerEvent] recv source=RightControl is_press=true"));
  EXPECT_TRUE(logged(capture,
                     "🎯 [TriggerEvent] state source=RightControl is_press=true behavior=None "
                     "enabled=false"));
  EXPECT_TRUE(logged(capture,
                     "🎯 [TriggerEvent] no action on press: source=RightControl "
                     "behavior=None enabled=false"));
  EXPECT_EQ(rig.clock.sleepers(), 1u);  // the release poll
  // The press left the control flag set in the fake platform, and nothing clears it. The poll
  // therefore does not end because the key looks released.
  rig.run_until(100);
  // Without a press state there is nothing to watch.
  EXPECT_EQ(rig.clock.sleepers(), 0u);
  EXPECT_TRUE(rig.host->calls().empty());
}

// One test, because the process-wide manager can be installed only once per process.
TEST(ProcessWideManager, DropsEventsBeforeStartUpAndServesTheInstalledHostAfter) {
  log::ScopedCapture capture;
  // These three calls come before a manager exists. They must return without creating one, and the
  // dropped event leaves a warning that names its source.
  dispatch_trigger_event(K::MouseMiddle, true);
  reset_trigger_state_after_recording();
  update_trigger_settings(TriggerSettings{.triggers = {trigger(K::MouseMiddle, B::Hold)}});
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "🎯 [TriggerEvent] dropped source=MouseMiddle is_press=true "
                               "reason=manager_unavailable"));
  EXPECT_FALSE(trigger_manager());

  // This clock is never advanced, so the host calls below are stamped 0.
  runtime::FakeClock clock;
  auto first = std::make_shared<FakeHost>(clock);
  auto second = std::make_shared<FakeHost>(clock);
  std::shared_ptr<TriggerManager> manager = init_trigger_manager(first);
  ASSERT_EQ(trigger_manager(), manager);
  // A second init keeps the manager and swaps its host. The later checks rely on this: the first
  // host stays without calls while the second one gets the recording.
  EXPECT_EQ(init_trigger_manager(second), manager);  // the same manager, with the new host
  update_trigger_settings(TriggerSettings{.triggers = {trigger(K::MouseMiddle, B::Hold)}});
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "🔧 [update_trigger_settings] Registering trigger: "
                               "source=MouseMiddle, behavior=Hold, enabled=true"));
  dispatch_trigger_event(K::MouseMiddle, true);
  EXPECT_TRUE(first->calls().empty());
  // As in the other hold tests, start_recording is the second host call, so it is found at index
  // 1.
  EXPECT_EQ(second->calls().at(1), "0 start_recording");
  reset_trigger_state_after_recording();
  EXPECT_FALSE(manager->recording());
}

}  // namespace
}  // namespace murmurpad::input::testing
