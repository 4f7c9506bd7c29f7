// The key listener's input rules: key and button sequences on a timeline, and the trigger events
// (and Enter notifications) they produce.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "input/input_rules.hpp"

namespace murmurpad::input {
namespace {

using namespace std::chrono_literals;
using K = TriggerSourceKind;
using L = ListenerKey;

struct Step {
  int at_ms;
  ListenerInputKind kind;
  L key = L::Unknown;
  int button = 0;
};
Step down(int at, L key) {
  return {at, ListenerInputKind::KeyPress, key};
}
Step up(int at, L key) {
  return {at, ListenerInputKind::KeyRelease, key};
}
Step press_button(int at, int button) {
  return {at, ListenerInputKind::ButtonPress, L::Unknown, button};
}
Step release_button(int at, int button) {
  return {at, ListenerInputKind::ButtonRelease, L::Unknown, button};
}

struct Trigger {
  TriggerSource source;
  TriggerBehavior behavior;
};

// Events as "press Option", "release StandardShortcut("Option+Tab")", "enter".
std::string text(const TriggerEvent& event) {
  return std::string(event.is_press ? "press " : "release ") + log_name(event.source);
}

struct Case {
  std::string name;
  std::vector<Trigger> triggers;
  std::vector<Step> steps;
  std::vector<std::string> expected;
  std::uint64_t hold_ms = 500;
  std::uint64_t window_ms = 320;
};

std::vector<std::string> run(const Case& c) {
  ListenerSources sources;
  for (const Trigger& trigger : c.triggers) {
    sources.enabled.insert(trigger.source);
    sources.behaviors.insert_or_assign(trigger.source, trigger.behavior);
  }
  DoubleTapDetector taps;
  taps.double_tap_window = std::chrono::milliseconds(c.window_ms);
  ListenerState state;
  const auto start = std::chrono::steady_clock::time_point(1000s);
  std::vector<std::string> seen;
  for (const Step& step : c.steps) {
    ListenerInput input{step.kind, step.key, step.button};
    ListenerOutput out = handle_listener_input(sources, taps, state, c.hold_ms, input,
                                               start + std::chrono::milliseconds(step.at_ms));
    if (out.enter_pressed) seen.push_back("enter");
    for (const TriggerEvent& event : out.events) seen.push_back(text(event));
  }
  return seen;
}

const auto Hold = TriggerBehavior::Hold;
const auto Toggle = TriggerBehavior::Toggle;
const auto DoubleTap = TriggerBehavior::DoubleTap;
const auto SingleOrLong = TriggerBehavior::SingleOrLong;
TriggerSource shortcut(std::string text) {
  return TriggerSource::standard_shortcut(std::move(text));
}

std::vector<Case> cases() {
  return {
      {"left and right option report Option when only Option is enabled",
       {{K::Option, Hold}},
       {down(0, L::AltLeft), up(100, L::AltLeft), down(200, L::AltRight), up(300, L::AltRight)},
       {"press Option", "release Option", "press Option", "release Option"}},
      {"the right key reports only its own source when both are enabled",
       {{K::Option, SingleOrLong}, {K::RightOption, SingleOrLong}},
       {down(0, L::AltRight), up(100, L::AltRight), down(200, L::AltLeft), up(300, L::AltLeft)},
       {"press RightOption", "release RightOption", "press Option", "release Option"}},
      {"the left key reports nothing when only the right source is enabled",
       {{K::RightOption, Hold}},
       {down(0, L::AltLeft), up(100, L::AltLeft)},
       {}},
      {"a toggle source reports its press only",
       {{K::Command, Toggle}},
       {down(0, L::MetaLeft), up(100, L::MetaLeft)},
       {"press Command"}},
      {"double option: left tap then right tap within the window confirms once",
       {{K::DoubleOption, Toggle}},
       {down(0, L::AltLeft), up(50, L::AltLeft), down(150, L::AltRight), up(200, L::AltRight)},
       {"press DoubleOption"}},
      {"double command: each command key keeps its own record",
       {{K::DoubleCommand, Toggle}},
       {down(0, L::MetaLeft), up(50, L::MetaLeft), down(150, L::MetaRight), up(200, L::MetaRight)},
       {}},
      {"releases 320 ms apart confirm a double tap",
       {{K::RightShift, DoubleTap}},
       {down(0, L::ShiftRight), up(50, L::ShiftRight), down(300, L::ShiftRight),
        up(370, L::ShiftRight)},
       {"press RightShift"}},
      {"releases 321 ms apart start a new window, which a third tap confirms",
       {{K::RightShift, DoubleTap}},
       {down(0, L::ShiftRight), up(50, L::ShiftRight), down(300, L::ShiftRight),
        up(371, L::ShiftRight), down(400, L::ShiftRight), up(450, L::ShiftRight)},
       {"press RightShift"}},
      {"a tap held 301 ms is no tap and clears the window",
       {{K::RightShift, DoubleTap}},
       {down(0, L::ShiftRight), up(50, L::ShiftRight), down(100, L::ShiftRight),
        up(401, L::ShiftRight), down(450, L::ShiftRight), up(500, L::ShiftRight)},
       {}},
      {"a tap held exactly 300 ms still counts",
       {{K::RightShift, DoubleTap}},
       {down(0, L::ShiftRight), up(50, L::ShiftRight), down(70, L::ShiftRight),
        up(370, L::ShiftRight)},
       {"press RightShift"}},
      {"double option together with a double-tap Option reports only DoubleOption",
       {{K::DoubleOption, Toggle}, {K::Option, DoubleTap}},
       {down(0, L::AltLeft), up(50, L::AltLeft), down(100, L::AltLeft), up(150, L::AltLeft)},
       {"press DoubleOption"}},
      {"a hold modifier is cut short by a modifier pressed within the threshold",
       {{K::Command, Hold}},
       {down(0, L::MetaLeft), down(200, L::ShiftLeft)},
       {"press Command", "release Command"}},
      {"a hold modifier is not cut short after the threshold",
       {{K::Command, Hold}},
       {down(0, L::MetaLeft), down(600, L::Space)},
       {"press Command"}},
      {"the other key of the same group does not interrupt the group source",
       {{K::Command, Hold}},
       {down(0, L::MetaLeft), down(100, L::MetaRight)},
       {"press Command", "press Command"}},
      {"a zero hold threshold never interrupts",
       {{K::Command, Hold}},
       {down(0, L::MetaLeft), down(100, L::Tab)},
       {"press Command"},
       0},
      {"a hold combination: press, release on the first release, nothing again while held",
       {{K::OptionCommand, Hold}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), up(100, L::MetaLeft), down(150, L::MetaLeft)},
       {"press OptionCommand", "release OptionCommand"}},
      {"a combination is evaluated again once no modifier is held",
       {{K::OptionCommand, Hold}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), up(100, L::MetaLeft), up(150, L::AltLeft),
        down(200, L::AltLeft), down(250, L::MetaLeft)},
       {"press OptionCommand", "release OptionCommand", "press OptionCommand"}},
      {"a single source and a combination release separately",
       {{K::Command, Hold}, {K::OptionCommand, Hold}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), up(100, L::MetaLeft), up(150, L::AltLeft)},
       {"press Command", "press OptionCommand", "release Command", "release OptionCommand"}},
      {"a toggle combination fires on the first release",
       {{K::OptionCommand, Toggle}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), up(100, L::AltLeft), up(150, L::MetaLeft)},
       {"press OptionCommand"}},
      {"a toggle combination is dropped by any other key",
       {{K::OptionCommand, Toggle}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), down(100, L::Tab), up(150, L::Tab),
        up(200, L::MetaLeft), up(250, L::AltLeft)},
       {}},
      {"no combination for a third modifier",
       {{K::ControlShift, Hold}},
       {down(0, L::AltLeft), down(50, L::MetaLeft), down(100, L::ControlLeft),
        down(150, L::ShiftLeft)},
       {}},
      {"releasing one of two shift keys clears the group",
       {{K::ShiftCommand, Hold}},
       {down(0, L::ShiftLeft), down(10, L::ShiftRight), up(20, L::ShiftRight),
        down(30, L::MetaLeft)},
       {}},
      {"Option+Tab matches Tab with only option held, written loosely",
       {{shortcut(" option + TAB "), Toggle}},
       {down(0, L::AltRight), down(50, L::Tab), up(100, L::Tab), up(150, L::AltRight)},
       {"press StandardShortcut(\" option + TAB \")",
        "release StandardShortcut(\" option + TAB \")"}},
      {"Option+Tab does not match with Shift held as well",
       {{shortcut("Option+Tab"), Toggle}},
       {down(0, L::AltLeft), down(10, L::ShiftLeft), down(50, L::Tab)},
       {}},
      {"a bare space shortcut matches Space with no modifier",
       {{shortcut("space"), Hold}},
       {down(0, L::Space), up(50, L::Space)},
       {"press StandardShortcut(\"space\")", "release StandardShortcut(\"space\")"}},
      {"letters never reach the rules, so Control+Command+V never matches",
       {{shortcut("Control+Command+V"), Toggle}},
       {down(0, L::ControlLeft), down(10, L::MetaLeft), down(20, L::Space)},
       {}},
      {"numpad keys match by their lower-case names",
       {{shortcut("Shift+Numpad7"), Toggle}},
       {down(0, L::ShiftLeft), down(10, L::Numpad7)},
       {"press StandardShortcut(\"Shift+Numpad7\")"}},
      {"control released before Caps Lock: no release of the shortcut",
       {{shortcut("control+capslock"), Hold}},
       {down(0, L::ControlLeft), down(10, L::CapsLock), up(20, L::ControlLeft),
        up(30, L::CapsLock)},
       {"press StandardShortcut(\"control+capslock\")"}},
      {"key repeats of a held Tab are each a press",
       {{shortcut("tab"), Toggle}},
       {down(0, L::Tab), down(30, L::Tab), down(60, L::Tab)},
       {"press StandardShortcut(\"tab\")", "press StandardShortcut(\"tab\")",
        "press StandardShortcut(\"tab\")"}},
      {"a toggle mouse button reports press and release",
       {{K::MouseMiddle, Toggle}},
       {press_button(0, 0), release_button(50, 0)},
       {"press MouseMiddle", "release MouseMiddle"}},
      {"a double-tap mouse button reports a confirmed double tap only",
       {{K::MouseX1, DoubleTap}},
       {press_button(0, 1), release_button(50, 1), press_button(100, 1), release_button(150, 1)},
       {"press MouseX1"}},
      {"Return and keypad Enter notify the manager whatever the configuration",
       {},
       {down(0, L::Return), up(10, L::Return), down(20, L::NumpadEnter)},
       {"enter", "enter"}},
      {"Return still interrupts a hold",
       {{K::Control, Hold}},
       {down(0, L::ControlLeft), down(100, L::Return)},
       {"press Control", "enter", "release Control"}},
  };
}

TEST(InputRules, SequencesGiveTheirTriggerEvents) {
  for (const Case& c : cases()) {
    EXPECT_EQ(run(c), c.expected) << c.name;
  }
}

TEST(InputRules, NoCombinationWithin50MsOfAReset) {
  ListenerSources sources;
  sources.enabled.insert(K::ControlOption);
  sources.behaviors.insert_or_assign(K::ControlOption, Hold);
  DoubleTapDetector taps;
  const auto start = std::chrono::steady_clock::time_point(1000s);
  for (auto [gap, expected] : {std::pair{30, 0u}, std::pair{50, 1u}}) {
    ListenerState state;
    state.combo_block_since = start;
    handle_listener_input(sources, taps, state, 500, {ListenerInputKind::KeyPress, L::ControlLeft},
                          start + 10ms);
    auto out =
        handle_listener_input(sources, taps, state, 500, {ListenerInputKind::KeyPress, L::AltLeft},
                              start + std::chrono::milliseconds(gap));
    EXPECT_EQ(out.events.size(), expected) << gap << " ms after the reset";
  }
}

TEST(InputRules, StandardShortcutMatchingTable) {
  ListenerState option_only;
  option_only.option_down = true;
  ListenerState none;
  struct Row {
    const ListenerState* state;
    std::string text;
    L key;
    bool matches;
  };
  const std::vector<Row> rows = {
      {&option_only, "Option+Tab", L::Tab, true}, {&option_only, "alt+tab", L::Tab, true},
      {&option_only, "Tab", L::Tab, false},       {&none, "Option+Tab", L::Tab, false},
      {&none, "CapsLock", L::CapsLock, true},     {&none, "numpadenter", L::NumpadEnter, true},
      {&none, "Return", L::Return, false},        {&none, "Escape", L::Escape, false},
      {&none, "Foo+Space", L::Space, true},       {&none, "space", L::Tab, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(matches_standard_shortcut(*row.state, row.text, row.key), row.matches) << row.text;
  }
}

}  // namespace
}  // namespace murmurpad::input
