// The shortcut press handling on a fake clock over fake services: a timeline of presses and
// releases per case, and the calls it makes of the recording sessions, the bubble and the
// pipeline. Also the paste of the previous result.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "input/shortcut_press.hpp"
#include "input/shortcuts/shortcut_fakes.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

using core::ShortcutConfig;
using core::ShortcutMode;
using core::TriggerAction;
using Calls = std::vector<std::string>;

// The keys double as the id, so a case names a shortcut by one text only. The defaults give an
// enabled shortcut that records.
ShortcutConfig entry(std::string keys, ShortcutMode mode,
                     TriggerAction action = TriggerAction::Record, bool enabled = true) {
  return ShortcutConfig{
      .id = keys, .keys = keys, .mode = mode, .action = action, .enabled = enabled};
}

// One 16 kHz recording of `seconds` with every sample at `level`.
SessionAudio audio_of(float seconds, float level) {
  // 0.7 s gives 11200 samples. As every sample has the same value, the rms and the peak of the
  // audio both equal the size of `level`, which puts it plainly on one side of the silence check.
  return SessionAudio{std::vector<float>(static_cast<std::size_t>(seconds * 16000), level), 16000};
}

// One press handler with its own state, fake services, clock and io_context, all driven from the
// test's thread. An event first moves the clock to its time and runs what fell due on the way,
// then enters the handler, then runs until nothing is ready. When a call returns, the services'
// lists can therefore be read directly, without a lock or a wait.
class Rig {
 public:
  // The three flags are global to the process and a press can leave them set, as the second half
  // of StartMarksAndFailedStart does, so each rig clears them before its first event.
  explicit Rig(std::vector<ShortcutConfig> shortcuts) {
    SHORT_PRESS_PENDING = false;
    ENTER_AFTER_OUTPUT_REQUESTED = false;
    EXECUTE_INSTRUCTION_REQUESTED = false;
    state.shortcuts->set(std::move(shortcuts));
  }

  // Moves the clock to `ms` after the start, running what becomes due.
  void at(int ms) {
    // Times are counted from the start of the rig, not from the previous step, so the steps of a
    // case must be in ascending order: going from 300 to 1000 advances the clock by 700 ms.
    clock.advance(std::chrono::milliseconds(ms - now_ms_));
    now_ms_ = ms;
    settle();
  }
  void press(int ms, std::string keys) { event(ms, std::move(keys), ShortcutState::Pressed); }
  void release(int ms, std::string keys) { event(ms, std::move(keys), ShortcutState::Released); }
  // As the global-shortcut plug-in hands an event over.
  void dispatch(int ms, std::string keys, ShortcutState state_of_keys) {
    at(ms);
    // Takes the handler's own entry point, whereas press and release spawn handle_shortcut_event
    // themselves.
    handler->dispatch(std::move(keys), state_of_keys);
    settle();
  }

  testing::TempHome home;
  boost::asio::io_context io;
  runtime::FakeClock clock;
  std::shared_ptr<FakeShortcutServices> services = std::make_shared<FakeShortcutServices>();
  core::AppState state = core::create_app_state(nullptr);
  // Built from the state, services, clock and io_context above, so it has to stay declared after
  // them.
  std::shared_ptr<ShortcutPressHandler> handler =
      std::make_shared<ShortcutPressHandler>(state, services, clock, io.get_executor());

 private:
  void event(int ms, std::string keys, ShortcutState state_of_keys) {
    // What was due before this event, such as a hold threshold, runs ahead of it, as it would in
    // real time.
    at(ms);
    boost::asio::co_spawn(io, handler->handle_shortcut_event(std::move(keys), state_of_keys),
                          boost::asio::detached);
    settle();
  }
  void settle() {
    // An io_context that runs out of work stops, and a stopped one runs nothing until it is
    // restarted, hence the restart before the first poll and after every one that did something.
    // poll never blocks, so a coroutine sleeping on the fake clock does not hold up the loop; it
    // goes on at a later advance.
    io.restart();
    while (io.poll() > 0) io.restart();
  }
  int now_ms_ = 0;
};

constexpr char kR[] = "Control+Super+R";
const std::string kHoldHint = "Hold the shortcut a little longer to dictate";

// Something that happens at a time in ms since the start of its timeline. The keys matter only for
// presses and releases, and default to the shortcut that most timelines use.
struct Step {
  int at;
  char what;  // 'P' press, 'R' release, 'T' only time passes
  std::string keys = kR;
};

// The calls are compared as a whole and in order, so an extra call fails a case just as a missing
// one does.
struct Timeline {
  std::string name;
  std::vector<ShortcutConfig> shortcuts;
  std::vector<Step> steps;
  Calls calls;
};

TEST(ShortcutPress, Timelines) {
  // All four modes sit on the same keys; a timeline chooses the mode by which entry it lists.
  const auto hold = entry(kR, ShortcutMode::Hold);
  const auto toggle = entry(kR, ShortcutMode::Toggle);
  const auto smart = entry(kR, ShortcutMode::SingleOrLong);
  const auto twice = entry(kR, ShortcutMode::DoubleTap);
  // Many cases come in pairs on either side of a limit. The stop at 500 ms swallows a press at 650
  // (150 ms later) but not one at 710 (210 ms later). Presses at 0, 1600 and 2050 start only once,
  // because the last is measured from 1600, which is 450 ms, and not from 0. Double taps at 0 and
  // 400 are too far apart, while 400 and 700 are 300 ms apart and count as a pair.
  const std::vector<Timeline> timelines = {
      {"a second press within 50 ms is a duplicate",
       {smart},
       {{0, 'P'}, {40, 'P'}},
       {"start shortcut"}},
      {"a press 60 ms later without a release is a repetition",
       {smart},
       {{0, 'P'}, {60, 'P'}},
       {"start shortcut"}},
      {"a press 2 000 ms after an unreleased one while recording is fresh",
       {smart},
       {{0, 'P'}, {2000, 'P'}},
       {"start shortcut", "stop"}},
      {"at 1 999 ms it is still a repetition",
       {smart},
       {{0, 'P'}, {1999, 'P'}},
       {"start shortcut"}},
      {"a repetition refreshes the record",
       {smart},
       {{0, 'P'}, {1600, 'P'}, {2050, 'P'}},
       {"start shortcut"}},
      {"a press 150 ms after a stop started here is ignored",
       {smart},
       {{0, 'P'}, {100, 'R'}, {500, 'P'}, {550, 'R'}, {650, 'P'}},
       {"start shortcut", "show bubble", "stop"}},
      {"and one 210 ms after it starts again",
       {smart},
       {{0, 'P'}, {100, 'R'}, {500, 'P'}, {550, 'R'}, {710, 'P'}},
       {"start shortcut", "show bubble", "stop", "start shortcut"}},
      {"a disabled first entry is passed over",
       {entry(kR, ShortcutMode::SingleOrLong, TriggerAction::Cancel, false), smart},
       {{0, 'P'}},
       {"start shortcut"}},
      {"hold released at 300 ms is cancelled with the hint, shown once a run",
       {hold},
       {{0, 'P'}, {300, 'R'}, {1000, 'P'}, {1200, 'R'}},
       {"start shortcut", "silent cancel hold_short_press", "notice " + kHoldHint, "start shortcut",
        "silent cancel hold_short_press"}},
      {"hold kept to the threshold applies the start effects",
       {hold},
       {{0, 'P'}, {500, 'T'}, {1200, 'R'}},
       {"start shortcut", "deferred effects", "stop"}},
      {"toggle tapped goes on with its effects, the next press stops",
       {toggle},
       {{0, 'P'}, {200, 'R'}, {500, 'T'}, {1000, 'P'}},
       {"start shortcut", "deferred effects", "stop"}},
      {"toggle held 900 ms still starts, the next press stops",
       {toggle},
       {{0, 'P'}, {500, 'T'}, {900, 'R'}, {1500, 'P'}},
       {"start shortcut", "deferred effects", "stop"}},
      {"toggle held past a second is cancelled by its timer",
       {toggle},
       {{0, 'P'}, {999, 'T'}, {1000, 'T'}, {1300, 'R'}},
       {"start shortcut", "silent cancel toggle_long_hold"}},
      {"single_or_long tapped keeps recording with the bubble",
       {smart},
       {{0, 'P'}, {200, 'R'}, {800, 'P'}},
       {"start shortcut", "show bubble", "stop"}},
      {"single_or_long held long stops at the release",
       {smart},
       {{0, 'P'}, {1500, 'R'}},
       {"start shortcut", "stop"}},
      {"a press while a press-started recording runs is ignored",
       {hold, entry("Control+Super+K", ShortcutMode::Toggle)},
       {{0, 'P'}, {300, 'P', "Control+Super+K"}},
       {"start shortcut"}},
      // The release of a paste shortcut leaves the running dictation alone.
      {"a paste shortcut in hold mode does not cancel a toggle recording",
       {toggle, entry("Control+Super+V", ShortcutMode::Hold, TriggerAction::PastePrevious)},
       {{0, 'P'}, {100, 'R'}, {600, 'P', "Control+Super+V"}, {650, 'R', "Control+Super+V"}},
       {"start shortcut", "deferred effects"}},
      // A press ignored by the debounce is no press: its release measures nothing.
      {"the release of an ignored press does not cancel",
       {toggle, entry("Control+Super+H", ShortcutMode::Hold)},
       {{0, 'P'}, {100, 'R'}, {150, 'P', "Control+Super+H"}, {180, 'R', "Control+Super+H"}},
       {"start shortcut", "deferred effects"}},
      {"double_tap: a single tap does nothing", {twice}, {{0, 'P'}, {100, 'R'}, {2000, 'T'}}, {}},
      {"double_tap: two taps start, two more stop",
       {twice},
       {{0, 'P'},
        {80, 'R'},
        {200, 'P'},
        {280, 'R'},
        {3000, 'P'},
        {3080, 'R'},
        {3250, 'P'},
        {3330, 'R'}},
       {"start shortcut", "stop"}},
      {"double_tap: a lone tap while recording does not stop",
       {twice},
       {{0, 'P'}, {80, 'R'}, {200, 'P'}, {280, 'R'}, {3000, 'P'}, {3080, 'R'}},
       {"start shortcut"}},
      {"double_tap: taps further apart than the window are two first taps",
       {twice},
       {{0, 'P'}, {80, 'R'}, {400, 'P'}, {480, 'R'}},
       {}},
      {"double_tap: the window is counted from the last lone tap",
       {twice},
       {{0, 'P'}, {80, 'R'}, {400, 'P'}, {480, 'R'}, {700, 'P'}, {780, 'R'}},
       {"start shortcut"}},
  };
  // In toggle mode the start effects come with the release and not with a timer: the timeline
  // released at 100 and ending at 180 has them, the one held until its cancel at 1000 has none. In
  // hold mode they come at 500 ms while the keys are still down.
  for (const Timeline& t : timelines) {
    Rig rig(t.shortcuts);
    for (const Step& step : t.steps) {
      if (step.what == 'P') rig.press(step.at, step.keys);
      if (step.what == 'R') rig.release(step.at, step.keys);
      // Stops the clock at a limit, so that what is due there runs at that moment and not on the
      // way to the next event.
      if (step.what == 'T') rig.at(step.at);
    }
    const Calls& calls = rig.services->calls;
    // Injected text is left out, so the timeline with a paste shortcut checks only what happens to
    // the recording. The pastes have their own test below.
    Calls paste_free;
    for (const std::string& call : calls) {
      if (!call.starts_with("inject")) paste_free.push_back(call);
    }
    EXPECT_EQ(paste_free, t.calls) << t.name;
  }
}

// The sessions' start awaits the audio stream: a tap whose release comes while its start is still
// under way is decided once the start is done, as the tap it was (measured between the times its
// press and its release came), neither dropped nor taken for a long press; and the record of the
// press is gone, so the next tap is no repetition of it.
TEST(ShortcutPress, AReleaseDuringItsStartIsDecidedAfterTheStart) {
  Rig rig({entry(kR, ShortcutMode::SingleOrLong)});
  // Makes a start last 800 ms on the fake clock. The call is listed at once, but the fake counts
  // as recording only when the wait is over.
  rig.services->while_starting = [&clock = rig.clock]() -> boost::asio::awaitable<void> {
    co_await clock.sleep_for(std::chrono::milliseconds(800));
  };
  rig.dispatch(0, kR, ShortcutState::Pressed);
  rig.dispatch(100, kR, ShortcutState::Released);
  // At 100 ms the start is still waiting, so the release has come in but has produced no call yet.
  EXPECT_EQ(rig.services->calls, (Calls{"start shortcut"}));
  rig.at(800);
  // Measured from press to release this is a 100 ms tap, so the recording goes on with its bubble.
  // Measured up to the end of the start it would be 800 ms.
  EXPECT_EQ(rig.services->calls, (Calls{"start shortcut", "show bubble"}));
  // Cleared only after the start has ended, because the waiting coroutine reaches the clock
  // through the closure stored here.
  rig.services->while_starting = nullptr;
  rig.dispatch(1200, kR, ShortcutState::Pressed);
  rig.dispatch(1300, kR, ShortcutState::Released);
  EXPECT_EQ(rig.services->calls, (Calls{"start shortcut", "show bubble", "stop"}));
  EXPECT_FALSE(rig.handler->has_current_press());
}

// The release of a hold falls into one of three ranges, each tried here: at 300 ms it cancels
// without looking at the audio, at 700 ms the audio decides, and at 1200 ms it stops whatever the
// audio holds.
TEST(ShortcutPress, HoldReleaseLogsAndProbes) {
  log::ScopedCapture capture;
  {
    Rig rig({entry(kR, ShortcutMode::Hold)});
    rig.press(0, kR);
    rig.release(300, kR);
    EXPECT_TRUE(capture.contains(log::Level::info,
                                 "🤫 Hold mode: short press 300ms < 500ms, silently cancelling"));
    EXPECT_FALSE(rig.handler->press_started_recording());
  }
  // 700 ms over silence: the probe decides; over speech-level audio the recording is stopped.
  for (const auto& [level, call] : std::vector<std::pair<float, std::string>>{
           {0.0F, "silent cancel hold_short_silent"}, {0.2F, "stop"}}) {
    Rig rig({entry(kR, ShortcutMode::Hold)});
    rig.press(0, kR);
    // Set after the press and before the release, since the release is what reads it.
    rig.services->audio = audio_of(0.7F, level);
    rig.release(700, kR);
    // Only the last call is compared: the clock passes the 500 ms threshold before the release,
    // and the start effects can be listed ahead of it.
    EXPECT_EQ(rig.services->calls.back(), call) << level;
  }
  // The capture spans the rigs above, so this finds the line of the silent round: 0.70 s of zeros,
  // released after 700 ms.
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "Hold mode: audio probe duration=0.70s "
                               "rms=0.000000 max_amp=0.0000 silent=true "
                               "(press_ms=700)"));
  // Past 999 ms there is no probe: silent audio is stopped normally.
  Rig rig({entry(kR, ShortcutMode::Hold)});
  rig.press(0, kR);
  rig.services->audio = audio_of(0.9F, 0.0F);
  rig.release(1200, kR);
  EXPECT_EQ(rig.services->calls.back(), "stop");
}

// A press record 10 001 ms old is swept: the next press of that shortcut is a fresh one even
// though its release was never seen; at 10 000 ms it is still a repetition.
TEST(ShortcutPress, SweepOfStalePressRecords) {
  // 10000 ms is far beyond the 2000 ms after which an unreleased press counts as fresh in the
  // timelines, but that limit applies while a recording runs. With none running, the old record
  // blocks the shortcut until the sweep removes it.
  for (const auto& [at, calls] : std::vector<std::pair<int, Calls>>{
           {10000, {"start shortcut"}}, {10001, {"start shortcut", "start shortcut"}}}) {
    Rig rig({entry(kR, ShortcutMode::SingleOrLong)});
    rig.press(0, kR);
    // With the flag still set, a fresh press would be listed as "stop" and not as a second start.
    rig.services->recording = false;  // ended elsewhere; the release never came
    rig.press(at, kR);
    EXPECT_EQ(rig.services->calls, calls) << at;
  }
}

// The marks are set before the start is attempted, so a failing start has to take them back:
// "reset" ends the list and the flags are false again. The second rig shows the same flags staying
// set when the start succeeds.
TEST(ShortcutPress, StartMarksAndFailedStart) {
  Rig rig({entry(kR, ShortcutMode::Hold, TriggerAction::RecordWithEnter)});
  rig.services->fail_start = true;
  log::ScopedCapture capture;
  rig.press(0, kR);
  EXPECT_TRUE(capture.contains(log::Level::error, "❌ Failed to start recording: no microphone"));
  EXPECT_EQ(rig.services->marks, (Calls{"token", "style", "mode", "reset"}));
  EXPECT_FALSE(SHORT_PRESS_PENDING.load());
  EXPECT_FALSE(ENTER_AFTER_OUTPUT_REQUESTED.load());
  EXPECT_FALSE(rig.handler->press_started_recording());
  // No timer was left behind: the threshold passes without effects.
  rig.at(600);
  // A timer surviving the failure would have added "deferred effects" when the clock passed 500
  // ms.
  EXPECT_EQ(rig.services->calls, (Calls{"start shortcut"}));

  Rig ok({entry(kR, ShortcutMode::Hold, TriggerAction::ExecuteInstruction)});
  ok.press(0, kR);
  // The keys are still down and the threshold has not passed, so the press is not yet decided and
  // remains marked as pending.
  EXPECT_TRUE(SHORT_PRESS_PENDING.load());
  EXPECT_TRUE(EXECUTE_INSTRUCTION_REQUESTED.load());
  EXPECT_EQ(ok.services->marks, (Calls{"token", "style", "mode"}));
}

// Escape is handled without being among the configured shortcuts; the rig has none. What it does
// follows from the bubble phase first: with an output pending it dismisses that output and leaves
// even a running recording alone.
TEST(ShortcutPress, EscapeByBubblePhase) {
  struct Case {
    std::string name;
    BubblePhase phase;
    bool recording;
    bool polish_pending;
    bool pending_output;
    Calls calls;
  };
  // In the two rejected-polish cases the phase is the same and only the answer to "reject polish"
  // differs, which decides whether "cancel" follows.
  const std::vector<Case> cases = {
      {"ready and idle: nothing", BubblePhase::Ready, false, false, false, {}},
      {"typing with nothing left: cancel", BubblePhase::Typing, false, false, false, {"cancel"}},
      {"recording: cancel", BubblePhase::Recording, true, false, false, {"cancel"}},
      {"rejected polish pending: reject only",
       BubblePhase::PolishRejected,
       false,
       true,
       false,
       {"reject polish"}},
      {"no polish pending: cancel after asking",
       BubblePhase::PolishRejected,
       false,
       false,
       false,
       {"reject polish", "cancel"}},
      {"pending output: dismissed, nothing cancelled",
       BubblePhase::PendingOutput,
       true,
       false,
       true,
       {"clear pending output", "clear bubble session s-7", "hide bubble pending-output-esc"}},
  };
  for (const Case& c : cases) {
    Rig rig({});
    rig.services->phase = c.phase;
    rig.services->recording = c.recording;
    rig.services->polish_pending = c.polish_pending;
    if (c.pending_output) rig.services->pending = PendingOutputText{"s-7", "text"};
    // A release alone must do nothing in any phase; only the press that follows acts.
    rig.release(0, "Escape");
    EXPECT_TRUE(rig.services->calls.empty()) << c.name;
    rig.press(100, "Escape");
    EXPECT_EQ(rig.services->calls, c.calls) << c.name;
  }
}

TEST(ShortcutPress, IgnoredWhileTheSettingsPageCapturesAShortcut) {
  Rig rig({entry(kR, ShortcutMode::SingleOrLong)});
  // The same press starts a recording when this flag is off, as the first timeline shows, so the
  // empty list comes from the flag.
  rig.state.recording_shortcut_capture->set(true);
  rig.press(0, kR);
  EXPECT_TRUE(rig.services->calls.empty());
}

// A pending output is looked at first and settles the matter even when it is blank; history is
// asked only when there is none. Each case checks the log line as well, since several of them make
// no calls and differ only there.
TEST(PastePrevious, PendingOutputThenHistory) {
  using Answer = LastHistoryText::Answer;
  struct Case {
    std::string name;
    std::optional<std::string> pending;
    Result<LastHistoryText> history;
    Calls calls;
    log::Level level;
    std::string line;
  };
  // Lengths count characters with their spaces: " hello " is 7, and the two Chinese characters are
  // 2 although they take 6 bytes in UTF-8.
  const std::vector<Case> cases = {
      {"pending output pasted unchanged",
       " hello ",
       LastHistoryText{Answer::Record, "old"},
       {"inject [ hello ]", "clear pending output", "clear bubble session s-1",
        "hide bubble pending-output-paste-previous"},
       log::Level::info,
       "📋 Pasting pending output: 7 chars"},
      {"blank pending output: nothing, not even history",
       "   ",
       LastHistoryText{Answer::Record, "old"},
       {},
       log::Level::warn,
       "📋 Pending output is empty"},
      {"characters, not bytes",
       std::nullopt,
       LastHistoryText{Answer::Record, "你好"},
       {"inject [你好]"},
       log::Level::info,
       "📋 Pasting previous result: 2 chars"},
      {"no history manager",
       std::nullopt,
       LastHistoryText{Answer::NoHistoryManager, ""},
       {},
       log::Level::error,
       "❌ History manager not available"},
      {"empty history",
       std::nullopt,
       LastHistoryText{Answer::NoRecord, ""},
       {},
       log::Level::warn,
       "📋 No previous transcription found in history"},
      {"empty newest record",
       std::nullopt,
       LastHistoryText{Answer::Record, ""},
       {},
       log::Level::warn,
       "📋 Previous transcription is empty"},
      {"history error",
       std::nullopt,
       fail("disk gone"),
       {},
       log::Level::error,
       "❌ Failed to get last record from history: disk gone"},
  };
  for (const Case& c : cases) {
    log::ScopedCapture capture;
    Rig rig({entry("Control+Super+V", ShortcutMode::SingleOrLong, TriggerAction::PastePrevious)});
    if (c.pending) rig.services->pending = PendingOutputText{"s-1", *c.pending};
    rig.services->history = c.history;
    // The press alone pastes; no release is needed.
    rig.press(0, "Control+Super+V");
    EXPECT_EQ(rig.services->calls, c.calls) << c.name;
    EXPECT_TRUE(capture.contains(c.level, c.line)) << c.name;
  }
  // A failed paste keeps the pending output for the next press.
  Rig rig({entry("Control+Super+V", ShortcutMode::SingleOrLong, TriggerAction::PastePrevious)});
  rig.services->pending = PendingOutputText{"s-1", "kept"};
  rig.services->fail_inject = true;
  rig.press(0, "Control+Super+V");
  // The attempt is listed before it fails, and none of the clearing calls follow it, so the bubble
  // and its text stay as they were.
  EXPECT_EQ(rig.services->calls, (Calls{"inject [kept]"}));
  EXPECT_TRUE(rig.services->pending.has_value());
}

}  // namespace
}  // namespace murmurpad::input
