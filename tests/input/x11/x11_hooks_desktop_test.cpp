// The X11 input hub on a private X server, driven by xdotool: the key listener through the trigger
// manager, the Enter and mouse taps against a probe window, global shortcuts with and without
// NumLock and against another client's grab, and Caps Lock trigger mode and lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "input/caps_lock.hpp"
#include "input/event_tap.hpp"
#include "input/key_listener_platform.hpp"
#include "input/keyboard_simulator.hpp"
#include "input/shortcut_registration.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/triggers/trigger_fakes.hpp"
#include "input/x11/x11_probe_window.hpp"
#include "log/log.hpp"
#include "os/process.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "platform/linux/x11/x11_query_connection.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::input {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::ProbeWindow;

using murmurpad::testing::xdotool;

using murmurpad::testing::eventually;

// Compares whole strings, so "KeyPress 3" does not count "KeyPress 36". It suits the probe's
// events, which carry no time in front.
std::size_t count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

// Matches only the end of each entry, because the host's entries start with a time and a space, as
// call_time relies on.
bool has_call(const std::vector<std::string>& calls, std::string_view name) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.ends_with(name); });
}

// The time of the first call with that name, in ms since the host was made.
std::optional<int> call_time(const std::vector<std::string>& calls, std::string_view name) {
  for (const std::string& call : calls) {
    // The text before the first space is the time, so an entry "512 start_recording" yields 512.
    // Entries are searched in order, which makes this the earliest match even when the call was
    // repeated.
    if (call.ends_with(name)) return std::stoi(call.substr(0, call.find(' ')));
  }
  return std::nullopt;
}

// The temporary home and the desktop session are declared first, so they exist before the
// constructor body installs the hooks and are destroyed after the destructor body has stopped
// them. Tests set up a manager only when they need one, through install_manager().
class X11Hooks : public ::testing::Test {
 protected:
  // Runs once, before the first fixture of the suite is built, so the thread set-up comes before
  // the hooks and before the Xlib calls the probe window makes.
  static void SetUpTestSuite() { platform::x11::init_x11_threads(); }

  X11Hooks() {
    // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(platform::x11::install_x11_input_hooks());
    // The work guard keeps run() from returning while nothing is queued, so the thread is there
    // for later handlers and timers.
    work_thread_ = std::thread([this] { io_.run(); });
  }

  ~X11Hooks() override {
    // The hooks stop first, while the io_context they may lead to still runs. Then the guard is
    // dropped and stop() makes run() return without waiting for pending timers. The join must come
    // last: destroying a std::thread that is still joinable ends the process.
    platform::x11::stop_x11_input_hooks();
    work_.reset();
    io_.stop();
    work_thread_.join();
  }

  // A manager with a recording host on the real clock, installed process-wide.
  std::shared_ptr<TriggerManager> install_manager() {
    host_ = std::make_shared<FakeHost>(runtime::real_clock());
    // The manager gets the executor of io_, so whatever it posts there runs on work_thread_ and
    // not on the test's thread. That is why the tests poll with eventually() instead of checking
    // right after a key.
    auto manager = TriggerManager::create(host_, runtime::real_clock(), io_.get_executor());
    EXPECT_TRUE(install_trigger_manager(manager));
    return manager;
  }

  murmurpad::testing::TempHome home_;
  murmurpad::testing::DesktopSession desktop_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  std::thread work_thread_;
  std::shared_ptr<FakeHost> host_;
};

TEST_F(X11Hooks, HoldingRightAltStartsAfterTheThresholdAndStopsOnRelease) {
  auto manager = install_manager();
  manager->install_platform(std::make_shared<KeyListenerPlatform>(runtime::real_clock()));
  manager->apply_trigger_settings(
      TriggerSettings{{{TriggerSourceKind::RightOption, TriggerBehavior::Hold, true}}, 320, 500});
  ASSERT_TRUE(manager->key_listener_running());

  // A new host just before the key goes down restarts the clock of its call times. The time of
  // start_recording is then close to the delay since the press, without the set-up above.
  host_ = std::make_shared<FakeHost>(runtime::real_clock());
  manager->install_host(host_);
  xdotool({"keydown", "Alt_R"});
  // 600 ms is longer than the 500 in the settings, so the recording has to start before the key is
  // let go.
  std::this_thread::sleep_for(600ms);
  xdotool({"keyup", "Alt_R"});
  ASSERT_TRUE(eventually([&] { return has_call(host_->calls(), "stop_recording"); }));
  auto calls = host_->calls();
  auto started = call_time(calls, "start_recording");
  ASSERT_TRUE(started) << ::testing::PrintToString(calls);
  // The start is expected about 500 ms after the press. The lower bound allows 20 ms less, the
  // upper one 200 ms more for launching xdotool and for thread scheduling.
  EXPECT_GE(*started, 480);
  EXPECT_LE(*started, 700);
  // The wait above has already seen stop_recording in the host's calls, so this optional holds a
  // value.
  EXPECT_GT(*call_time(calls, "stop_recording"), *started);
}

TEST_F(X11Hooks, AShortRightAltPressStartsNothing) {
  auto manager = install_manager();
  manager->install_platform(std::make_shared<KeyListenerPlatform>(runtime::real_clock()));
  manager->apply_trigger_settings(
      TriggerSettings{{{TriggerSourceKind::RightOption, TriggerBehavior::Hold, true}}, 320, 500});
  // Capturing starts after the set-up, so the release line waited for below can only come from
  // this press.
  log::ScopedCapture capture;
  xdotool({"keydown", "Alt_R"});
  std::this_thread::sleep_for(300ms);
  xdotool({"keyup", "Alt_R"});
  // The release reached the manager, and the hold timer has had its time.
  ASSERT_TRUE(eventually([&] {
    return capture.contains(log::Level::info,
                            "[TriggerEvent] state source=RightOption is_press=false");
  }));
  // 300 ms of holding and 400 ms of waiting make 700 ms since the press. A hold timer that the
  // release had failed to cancel would have fired at about 500 ms and be visible in the calls.
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(has_call(host_->calls(), "start_recording"))
      << ::testing::PrintToString(host_->calls());
}

TEST_F(X11Hooks, ReturnIsTakenOnceWhileEnterInterceptionIsOn) {
  install_manager();
  ASSERT_TRUE(start_keyboard_hook(host_));
  // The probe takes the keyboard focus, so any Return that is not intercepted shows up in its
  // events.
  ProbeWindow probe;
  enable_enter_interception();
  // The sync stands between the change of state and the key press, so that the press is judged by
  // the new state. The same order is kept after the interception has ended.
  platform::x11::sync_x11_input_hooks();

  xdotool({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return has_call(host_->calls(), "emit_enter_key_pressed"); }));
  // Nothing in the test switches interception off: the first Return used it up.
  EXPECT_FALSE(is_enter_interception_active());
  platform::x11::sync_x11_input_hooks();

  xdotool({"key", "Return"});
  ASSERT_TRUE(probe.wait_for("KeyRelease 36"));
  auto seen = probe.events();
  // Two Returns were sent and the window saw one press, so the first was withheld and the second
  // passed. Waiting for the release first ensures that the press before it has been recorded.
  EXPECT_EQ(count(seen, "KeyPress 36"), 1u) << ::testing::PrintToString(seen);
  const auto calls = host_->calls();
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(),
                    [](const std::string& c) { return c.ends_with("emit_enter_key_pressed"); }),
      1);
}

TEST_F(X11Hooks, KeypadEnterIsTakenLikeReturn) {
  install_manager();
  ASSERT_TRUE(start_keyboard_hook(host_));
  ProbeWindow probe;
  enable_enter_interception();
  platform::x11::sync_x11_input_hooks();
  // The "a" is a marker sent after the keypad key. Once its release (key code 38) has arrived, a
  // keypad Enter (104) that had got through would already be in the list, so the zero below is not
  // just a matter of reading too early.
  xdotool({"key", "KP_Enter", "a"});
  ASSERT_TRUE(probe.wait_for("KeyRelease 38"));
  EXPECT_EQ(count(probe.events(), "KeyPress 104"), 0u);
  EXPECT_TRUE(has_call(host_->calls(), "emit_enter_key_pressed"));
}

TEST_F(X11Hooks, AConfiguredMiddleButtonReachesTheManagerAndNotTheWindow) {
  auto manager = install_manager();
  manager->apply_trigger_settings(
      TriggerSettings{{{TriggerSourceKind::MouseMiddle, TriggerBehavior::Toggle, true}}, 320, 500});
  set_mouse_intercept_buttons({TriggerSourceKind::MouseMiddle});
  platform::x11::sync_x11_input_hooks();
  ProbeWindow probe;
  // X delivers button events to the window under the pointer, whatever has the keyboard focus, so
  // the pointer must be inside the probe before the clicks.
  xdotool({"mousemove", "--window", probe.id(), "50", "50"});
  log::ScopedCapture capture;

  xdotool({"click", "2"});
  // Button 2 goes first and 5 last. When the release of 5 arrives, the earlier clicks have been
  // dealt with and the absence of button 2 can be checked.
  for (const char* button : {"1", "3", "4", "5"}) xdotool({"click", button});
  ASSERT_TRUE(probe.wait_for("ButtonRelease 5"));
  auto seen = probe.events();
  for (const char* passed : {"ButtonPress 1", "ButtonPress 3", "ButtonPress 4", "ButtonPress 5"}) {
    EXPECT_EQ(count(seen, passed), 1u) << passed << " in " << ::testing::PrintToString(seen);
  }
  EXPECT_EQ(count(seen, "ButtonPress 2"), 0u);
  EXPECT_EQ(count(seen, "ButtonRelease 2"), 0u);
  // Counts the log lines for both edges: one click must reach the manager as exactly one press and
  // one release, not twice through different paths.
  std::size_t presses = 0, releases = 0;
  for (const log::Record& record : capture.records()) {
    if (record.message.find("[TriggerEvent] state source=MouseMiddle is_press=true") !=
        std::string::npos) {
      ++presses;
    }
    if (record.message.find("[TriggerEvent] state source=MouseMiddle is_press=false") !=
        std::string::npos) {
      ++releases;
    }
  }
  EXPECT_EQ(presses, 1u);
  EXPECT_EQ(releases, 1u);
  EXPECT_TRUE(has_call(host_->calls(), "start_recording"));
}

// Collects strings from handlers that may run on another thread, so both the handlers and get()
// take the mutex, and get() returns a copy. Tests hold it in a shared_ptr captured by the handler,
// which stays installed after the test body has ended and must not refer to a dead local.
struct ShortcutEvents {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST_F(X11Hooks, ARegisteredShortcutFiresPressAndReleaseAlsoWithNumLock) {
  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  auto events = std::make_shared<ShortcutEvents>();
  plugin.set_handler([events](const GlobalShortcut& shortcut, ShortcutState state) {
    std::lock_guard lock(events->mutex);
    events->seen.push_back(shortcut.text +
                           (state == ShortcutState::Pressed ? " pressed" : " released"));
  });
  auto shortcut = plugin.parse("Control+Super+V");
  ASSERT_TRUE(shortcut);
  ASSERT_TRUE(plugin.register_shortcut(*shortcut));
  ProbeWindow probe;

  xdotool({"key", "ctrl+super+v"});
  ASSERT_TRUE(eventually([&] { return events->get().size() == 2; }));
  xdotool({"key", "Num_Lock"});
  // An X key grab matches the exact modifier state, and a locked NumLock adds a modifier to it.
  // The test waits for the lock so that the second combination really is sent with that extra
  // modifier.
  ASSERT_TRUE(eventually([&] { return testing::num_lock_locked(); }));
  xdotool({"key", "ctrl+super+v"});
  ASSERT_TRUE(eventually([&] { return events->get().size() == 4; }));
  EXPECT_EQ(events->get(),
            (std::vector<std::string>{"Control+Super+V pressed", "Control+Super+V released",
                                      "Control+Super+V pressed", "Control+Super+V released"}));
  // The combination never reached the window; a plain v does.
  xdotool({"key", "v"});
  ASSERT_TRUE(probe.wait_for("KeyRelease 55"));
  // The v key has been pressed three times by now, twice within the combination. A count of one
  // shows that only the plain press got through.
  EXPECT_EQ(count(probe.events(), "KeyPress 55"), 1u);

  ASSERT_TRUE(plugin.unregister_shortcut(*shortcut));
  xdotool({"key", "ctrl+super+v"});
  ASSERT_TRUE(probe.wait_for("KeyRelease 55"));
  // The probe's list is never cleared, so the count is cumulative: one from the plain v and one
  // from the combination, which passes to the window once it is unregistered.
  EXPECT_TRUE(eventually([&] { return count(probe.events(), "KeyPress 55") == 2; }));
}

// The text is ready while the shortcut's key is still down: its grab holds the keyboard, so the
// output waits for the key's release instead of typing into the grab.
TEST_F(X11Hooks, OutputWaitsForTheHeldShortcutKeyAndThenReachesTheWindow) {
  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  plugin.set_handler([](const GlobalShortcut&, ShortcutState) {});
  auto shortcut = plugin.parse("Control+Alt+Space");
  ASSERT_TRUE(shortcut);
  ASSERT_TRUE(plugin.register_shortcut(*shortcut));
  ProbeWindow probe;
  auto keys = create_keyboard_simulator();
  ASSERT_TRUE(keys) << keys.error();

  xdotool({"keydown", "ctrl+alt+space"});
  // Lets go of the space key from a second thread, because the main thread is meanwhile inside the
  // output call that waits for it. Control and Alt stay down, so the text also has to be entered
  // past held modifiers.
  std::thread hand([] {
    std::this_thread::sleep_for(300ms);
    xdotool({"keyup", "space"});
  });
  KeyboardSimulator& simulator = **keys;
  EXPECT_TRUE(without_held_modifiers(simulator, [&] { return simulator.enter_text("a"); }));
  simulator.end_text_entry();
  hand.join();
  EXPECT_TRUE(probe.wait_for("KeyPress 38")) << ::testing::PrintToString(probe.events());
  xdotool({"keyup", "ctrl+alt"});
}

TEST_F(X11Hooks, AShortcutAnotherClientHoldsFallsBackToTheKeyListener) {
  // The grab must be in place before sync_shortcuts runs, since the X server gives a key
  // combination to only one client at a time.
  testing::ForeignShortcutGrab other_application;

  auto manager = install_manager();
  core::AppState state = core::create_app_state(nullptr);
  state.shortcuts->set({core::ShortcutConfig{.id = "paste",
                                             .keys = "Control+Super+V",
                                             .mode = core::ShortcutMode::Toggle,
                                             .action = core::TriggerAction::PastePrevious,
                                             .enabled = true}});
  log::ScopedCapture capture;
  // A combination that is already taken is not a failure of the sync: it logs a warning, returns
  // success and hands the shortcut to the manager as a trigger.
  ASSERT_TRUE(sync_shortcuts(state));
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "Failed to register shortcut Control+Super+V via global-shortcut "
                               "plugin: already registered"));
  TriggerSettings applied = manager->settings();
  // The fallback leaves exactly one trigger, which keeps the configured action and not only the
  // keys.
  ASSERT_EQ(applied.triggers.size(), 1u);
  EXPECT_EQ(applied.triggers[0].source, TriggerSource::standard_shortcut("Control+Super+V"));
  EXPECT_EQ(applied.triggers[0].action, core::TriggerAction::PastePrevious);
}

TEST_F(X11Hooks, CapsLockTriggerModeKeepsTheLockClearAndReportsBothEdges) {
  auto edges = std::make_shared<ShortcutEvents>();
  set_capslock_handler([edges](bool pressed) {
    std::lock_guard lock(edges->mutex);
    edges->seen.push_back(pressed ? "press" : "release");
  });
  start_capslock_watch();

  // Without trigger mode the key locks as usual: the check below can tell the difference.
  set_capslock_trigger_mode(false);
  xdotool({"key", "Caps_Lock"});
  // Each tap adds two entries, press and release, so the sizes 2, 4 and 6 mark the end of the
  // first, second and third tap.
  ASSERT_TRUE(eventually([&] { return edges->get().size() == 2; }));
  ASSERT_TRUE(eventually([&] { return testing::caps_lock_locked(); }));
  xdotool({"key", "Caps_Lock"});
  // The second tap clears the lock again, so the part with trigger mode starts from an unlocked
  // state.
  ASSERT_TRUE(eventually([&] { return !testing::caps_lock_locked(); }));
  ASSERT_TRUE(eventually([&] { return edges->get().size() == 4; }));

  set_capslock_trigger_mode(true);
  xdotool({"key", "Caps_Lock"});
  ASSERT_TRUE(eventually([&] { return edges->get().size() == 6; }));
  // That something does not happen cannot be polled for. The pause gives a late lock time to show
  // before the check.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(testing::caps_lock_locked());
  EXPECT_EQ(edges->get(),
            (std::vector<std::string>{"press", "release", "press", "release", "press", "release"}));
}

TEST_F(X11Hooks, TheCapsLockLampLightsWithoutLockingCapitals) {
  ASSERT_TRUE(set_capslock_led(true));
  EXPECT_TRUE(read_capslock_led());
  // The lamp and the lock are separate states in the server: the lamp is lit here while the lock
  // modifier stays clear.
  EXPECT_FALSE(testing::caps_lock_locked());
  ASSERT_TRUE(set_capslock_led(false));
  EXPECT_FALSE(read_capslock_led());
  // Back to following the lock: locking Caps Lock lights it again.
  xdotool({"key", "Caps_Lock"});
  EXPECT_TRUE(eventually([&] { return read_capslock_led(); }));
}

TEST_F(X11Hooks, TheServersKeymapHasTheCapsLockIndicator) {
  auto connection = platform::x11::X11QueryConnection::open();
  ASSERT_TRUE(connection);
  const platform::x11::CapsLockIndicator indicator = (*connection)->find_caps_lock_indicator();
  EXPECT_TRUE(indicator.found);
  EXPECT_FALSE(indicator.lit);
  ASSERT_TRUE(set_capslock_led(true));
  // Asks the server again, because the indicator read above is a copy of the state from before the
  // lamp was switched on.
  EXPECT_TRUE((*connection)->find_caps_lock_indicator().lit);
  ASSERT_TRUE(set_capslock_led(false));
}

}  // namespace
}  // namespace murmurpad::input
