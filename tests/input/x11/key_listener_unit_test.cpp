// The key listener on a fake facility (mapping, stop, the time of the last event, KEYBOARD_ONLY),
// its watchdog's check, and the keyboard and mouse taps' verdicts on a fake clock.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>

#include "input/event_tap.hpp"
#include "input/key_listener.hpp"
#include "input/key_listener_keys.hpp"
#include "input/listener_watchdog.hpp"
#include "input/triggers/trigger_fakes.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

using namespace std::chrono_literals;
using K = TriggerSourceKind;

class FakeFacility final : public KeyListenerFacility {
 public:
  Result<> listen(RawInputCallback on_input, bool only_keys) override {
    callback = std::move(on_input);
    keyboard_only = only_keys;
    return {};
  }
  std::optional<ModifierFlags> physical_modifiers() override { return modifiers; }

  RawInputCallback callback;
  bool keyboard_only = false;
  std::optional<ModifierFlags> modifiers = ModifierFlags{};
};

RawInput key(std::uint32_t code, bool down) {
  return RawInput{down ? RawInputKind::KeyDown : RawInputKind::KeyUp, code};
}
RawInput button(RawButton which, std::uint32_t number, bool down) {
  return RawInput{down ? RawInputKind::ButtonDown : RawInputKind::ButtonUp, 0, which, number};
}

struct ListenerRig {
  runtime::FakeClock clock;
  FakeFacility facility;
  std::vector<std::string> events;

  Result<std::unique_ptr<KeyListener>> start(std::vector<TriggerConfig> triggers) {
    KeyListenerSinks sinks{
        .event_sink =
            [this](const TriggerEvent& event) {
              events.push_back((event.is_press ? "press " : "release ") + log_name(event.source));
            },
        .enter_sink = [this] { events.push_back("enter"); }};
    return KeyListener::start(TriggerSettings{std::move(triggers), 320, 500}, std::move(sinks),
                              clock, facility);
  }
};

TEST(KeyListener, MapsPhysicalKeysAndButtons) {
  ListenerRig rig;
  auto listener = rig.start({{K::RightOption, TriggerBehavior::Hold, true},
                             {K::MouseX1, TriggerBehavior::Toggle, true},
                             {K::MouseMiddle, TriggerBehavior::Toggle, true}});
  ASSERT_TRUE(listener);
  ASSERT_TRUE(rig.facility.callback);
  auto& feed = rig.facility.callback;
  feed(key(key_code::kAltRight, true));
  feed(key(38, true));  // a letter: never reaches the rules
  feed(key(key_code::kAltRight, false));
  feed(button(RawButton::Other, 8, true));
  feed(button(RawButton::Other, 8, false));
  for (std::uint32_t number : {5u, 6u, 7u}) feed(button(RawButton::Other, number, true));
  feed(button(RawButton::Left, 1, true));
  feed(button(RawButton::Right, 3, true));
  feed(button(RawButton::Middle, 2, true));
  feed(key(key_code::kReturn, true));
  EXPECT_EQ(rig.events,
            (std::vector<std::string>{"press RightOption", "release RightOption", "press MouseX1",
                                      "release MouseX1", "press MouseMiddle", "enter"}));
}

TEST(KeyListener, StoppedListenerIgnoresEventsAndLeavesTheLastEventTime) {
  ListenerRig rig;
  auto listener = rig.start({{K::Shift, TriggerBehavior::Hold, true}});
  ASSERT_TRUE(listener);
  rig.facility.callback(key(38, true));
  EXPECT_EQ(last_listener_event(), rig.clock.now());
  const auto seen_at = rig.clock.now();
  (*listener)->stop();
  EXPECT_FALSE((*listener)->is_running());
  rig.clock.advance(1s);
  rig.facility.callback(key(key_code::kShiftLeft, true));
  EXPECT_TRUE(rig.events.empty());
  EXPECT_EQ(last_listener_event(), seen_at);
}

TEST(KeyListener, NeedsAnEnabledTrigger) {
  ListenerRig rig;
  auto listener = rig.start({{K::Shift, TriggerBehavior::Hold, false}});
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error(), "No listener triggers enabled");
}

TEST(KeyListener, KeyboardOnlyTakesAnyNonEmptyValue) {
  for (auto [value, expected] : {std::pair<const char*, bool>{"1", true}, {"", false}}) {
    murmurpad::testing::ScopedEnv env("KEYBOARD_ONLY", value);
    ListenerRig rig;
    ASSERT_TRUE(rig.start({{K::Shift, TriggerBehavior::Hold, true}}));
    EXPECT_EQ(rig.facility.keyboard_only, expected) << "\"" << value << "\"";
  }
}

TEST(KeyListener, ConfigureKeepsTheHeldModifiers) {
  ListenerRig rig;
  auto listener = rig.start({{K::OptionCommand, TriggerBehavior::Hold, true}});
  ASSERT_TRUE(listener);
  rig.facility.callback(key(key_code::kAltLeft, true));
  (*listener)->configure(TriggerSettings{{{K::OptionCommand, TriggerBehavior::Hold, true}}});
  rig.facility.callback(key(key_code::kSuperLeft, true));
  EXPECT_EQ(rig.events, std::vector<std::string>{"press OptionCommand"});
}

TEST(ListenerWatchdog, RestartsAfterMoreThanTenSecondsWithAModifierHeld) {
  testing::ManagerRig manager_rig;
  manager_rig.apply({testing::trigger(K::Shift, TriggerBehavior::Hold)});
  ASSERT_TRUE(manager_rig.manager->key_listener_running());
  ListenerRig rig;
  auto listener = rig.start({{K::Shift, TriggerBehavior::Hold, true}});
  rig.facility.callback(key(38, true));
  const auto last = rig.clock.now();
  TriggerManager* manager = manager_rig.manager.get();

  rig.facility.modifiers = ModifierFlags{.shift = true};
  EXPECT_FALSE(listener_watchdog_check(manager, rig.facility, last + 10000ms));
  rig.facility.modifiers = ModifierFlags{};
  EXPECT_FALSE(listener_watchdog_check(manager, rig.facility, last + 20000ms));
  rig.facility.modifiers = std::nullopt;
  EXPECT_FALSE(listener_watchdog_check(manager, rig.facility, last + 20000ms));
  rig.facility.modifiers = ModifierFlags{.command = true};
  log::ScopedCapture capture;
  EXPECT_TRUE(listener_watchdog_check(manager, rig.facility, last + 10001ms));
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "🐕 [Watchdog] Detected potential XInput2 listener failure: modifier "
                               "pressed but no events for 10001ms - restarting listener"));
  EXPECT_FALSE(listener_watchdog_check(nullptr, rig.facility, last + 10001ms));
}

class FakeTapBackend final : public EventTapBackend {
 public:
  Result<> start_keyboard(KeyTapCallback) override { return {}; }
  void intercept_keys(bool enter, bool escape) override {
    log.push_back(std::string("keys enter=") + (enter ? "1" : "0") +
                  " escape=" + (escape ? "1" : "0"));
  }
  void stop_keyboard() override {}
  Result<> start_mouse(ButtonTapCallback) override { return {}; }
  void intercept_buttons(std::set<std::uint32_t> buttons) override {
    std::string text = "buttons";
    for (auto b : buttons) text += " " + std::to_string(b);
    log.push_back(text);
  }
  void stop_mouse() override {}
  std::vector<std::string> log;
};

struct TapRig {
  TapRig() {
    EXPECT_TRUE(install_event_tap_backend(backend));
    set_event_tap_clock(clock);
    manager_rig.manager->install_host(host);
    EXPECT_TRUE(install_trigger_manager(manager_rig.manager));
    EXPECT_TRUE(start_keyboard_hook(host));
  }
  std::size_t calls(std::string_view name) const {
    std::size_t n = 0;
    for (const std::string& call : host->calls()) n += call.ends_with(name) ? 1 : 0;
    return n;
  }
  runtime::FakeClock clock;
  std::shared_ptr<FakeTapBackend> backend = std::make_shared<FakeTapBackend>();
  testing::ManagerRig manager_rig;
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>(clock);
};

const KeyTapEvent kReturn{TapKey::Return, 36, true};
const KeyTapEvent kEscape{TapKey::Escape, 9, true};
const KeyTapEvent kLetter{TapKey::Other, 38, false};

TEST(EventTaps, ReturnIsSwallowedOnceAndEndsTheInterception) {
  TapRig rig;
  log::ScopedCapture capture;
  enable_enter_interception();
  EXPECT_TRUE(capture.contains(
      log::Level::info, "⏎ [X11-KB] Enter key interception enabled (grab mode, timeout=10000 ms)"));
  EXPECT_EQ(keyboard_tap_callback(kReturn), TapVerdict::Swallow);
  EXPECT_EQ(rig.calls("emit_enter_key_pressed"), 1u);
  EXPECT_EQ(keyboard_tap_callback(kReturn), TapVerdict::Pass);
  EXPECT_EQ(rig.backend->log,
            (std::vector<std::string>{"keys enter=1 escape=0", "keys enter=0 escape=0"}));
}

TEST(EventTaps, EnterInterceptionEndsAtTheFirstKeyAfterTenSeconds) {
  TapRig rig;
  enable_enter_interception();
  rig.clock.advance(10000ms);
  EXPECT_TRUE(is_enter_interception_active());
  rig.clock.advance(1ms);
  EXPECT_EQ(keyboard_tap_callback(kLetter), TapVerdict::Pass);
  EXPECT_FALSE(is_enter_interception_active());
  EXPECT_EQ(keyboard_tap_callback(kReturn), TapVerdict::Pass);
  EXPECT_EQ(rig.calls("emit_enter_key_pressed"), 0u);

  // Enabling again restarts the window.
  enable_enter_interception();
  rig.clock.advance(6000ms);
  enable_enter_interception();
  rig.clock.advance(6000ms);
  EXPECT_EQ(keyboard_tap_callback(KeyTapEvent{TapKey::KeypadEnter, 104, true}),
            TapVerdict::Swallow);
}

TEST(EventTaps, EscapeCancelsWhileBusyAndIsSwallowedOnceWhenIdle) {
  TapRig rig;
  enable_escape_interception();
  rig.host->set_recording(true);
  EXPECT_EQ(keyboard_tap_callback(kEscape), TapVerdict::Swallow);
  EXPECT_EQ(rig.calls("cancel_recording"), 1u);
  rig.host->set_recording(false);
  EXPECT_EQ(keyboard_tap_callback(kEscape), TapVerdict::Swallow);
  EXPECT_EQ(rig.calls("cancel_recording"), 1u);
  EXPECT_EQ(keyboard_tap_callback(kEscape), TapVerdict::Pass);
}

TEST(EventTaps, OnlyConfiguredButtonsAreTaken) {
  TapRig rig;
  set_mouse_intercept_buttons({K::MouseX1});
  EXPECT_EQ(mouse_tap_callback({2, true}), TapVerdict::Pass);
  EXPECT_EQ(mouse_tap_callback({8, true}), TapVerdict::Swallow);
  EXPECT_EQ(mouse_tap_callback({8, false}), TapVerdict::Swallow);
  EXPECT_EQ(mouse_tap_callback({5, true}), TapVerdict::Pass);
  set_mouse_intercept_buttons({});
  EXPECT_EQ(mouse_tap_callback({8, true}), TapVerdict::Pass);
  EXPECT_EQ(rig.backend->log, (std::vector<std::string>{"buttons 8", "buttons"}));
}

}  // namespace
}  // namespace murmurpad::input
