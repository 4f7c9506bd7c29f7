// The taking side of the hub: passive key and button grabs on the root window, held by one
// thread with a connection of its own. The keyboard and mouse taps and the global shortcuts
// share it, because the X server lets one client hold a key combination only once: a key that
// the keyboard tap holds (Escape while a recording runs) can also be a registered shortcut.
//
// Tap grabs are synchronous: the server freezes the device until the tap's verdict, then the
// event is swallowed (XAllowEvents Async*) or handed on to the window it was meant for
// (Replay*). Shortcut grabs are asynchronous and always swallow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "input/event_tap_backend.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "runtime/result.hpp"

union _XEvent;

namespace murmurpad::platform::x11 {

// A shortcut as the grab thread holds it: a key symbol with Shift/Control/Mod1/Mod4 bits.
struct ShortcutGrab {
  std::uint64_t keysym = 0;
  unsigned modifiers = 0;
  bool operator<(const ShortcutGrab& other) const {
    return keysym != other.keysym ? keysym < other.keysym : modifiers < other.modifiers;
  }
  bool operator==(const ShortcutGrab&) const = default;
};

class X11GrabThread {
 public:
  static Result<std::unique_ptr<X11GrabThread>> start();
  ~X11GrabThread();
  X11GrabThread(const X11GrabThread&) = delete;
  X11GrabThread& operator=(const X11GrabThread&) = delete;

  // Keyboard tap: the callback sees every key press; Return, keypad Enter and Escape are held
  // while asked for. Never waits for the thread.
  void set_key_tap(input::KeyTapCallback callback);
  void intercept_keys(bool enter, bool escape);
  // Mouse tap: the buttons held and the callback that judges their presses and releases.
  void set_button_tap(input::ButtonTapCallback callback);
  void intercept_buttons(std::set<std::uint32_t> buttons);

  // Shortcuts: waits for the server's answer. A combination another client holds fails with
  // "already registered".
  Result<> grab_shortcut(ShortcutGrab shortcut);
  Result<> ungrab_shortcut(ShortcutGrab shortcut);
  Result<> ungrab_all_shortcuts();
  void set_shortcut_handler(std::function<void(ShortcutGrab, input::ShortcutState)> handler);

  // Waits until every change asked for so far is in place at the server.
  Result<> sync();

  // Waits, at most `bound`, until no registered shortcut's key is down: while one is, the
  // shortcut's grab holds the keyboard and no key reaches the application. Any thread.
  void wait_for_shortcut_keys_up(std::chrono::milliseconds bound);

 private:
  X11GrabThread(DisplayPtr display, int xi_opcode);
  void run();
  // Runs `work` on the grab thread; the future holds its answer.
  std::future<Result<>> post(std::function<Result<>()> work);
  Result<> wait_for(std::future<Result<>> answer);

  // Everything below runs on the grab thread only.
  void handle_event(_XEvent& event);
  void on_key_press(unsigned key_code, unsigned state, unsigned long time);
  void on_key_release(unsigned key_code);
  void on_button(unsigned button, bool press, unsigned long time);
  void on_raw_key_press(std::uint32_t key_code);
  std::optional<ShortcutGrab> shortcut_for(unsigned key_code, unsigned state) const;
  // Re-grabs one key code after a change of what the taps and the shortcuts want of it; answers
  // the X error of the shortcut grabs (Success when none).
  int regrab_key(unsigned key_code);
  void regrab_buttons(const std::set<std::uint32_t>& wanted);
  unsigned key_code_of(std::uint64_t keysym) const;
  // Tells the waiting threads whether a shortcut's key is down, after held_shortcuts_ changed.
  void publish_held_shortcuts();
  std::vector<unsigned> lock_variants() const;

  DisplayPtr display_;
  int xi_opcode_;
  unsigned long root_;  // the root window
  unsigned num_lock_mask_ = 0;
  Wakeup wakeup_;

  std::mutex mutex_;  // guards the queue, the callbacks and stopping_
  std::deque<std::packaged_task<Result<>()>> queue_;
  input::KeyTapCallback key_tap_;
  input::ButtonTapCallback button_tap_;
  std::function<void(ShortcutGrab, input::ShortcutState)> shortcut_handler_;
  bool stopping_ = false;

  // Grab thread state.
  std::set<unsigned> tap_keys_;                      // key codes held for the keyboard tap
  std::set<ShortcutGrab> shortcuts_;                 // registered shortcuts
  std::set<std::uint32_t> tap_buttons_;              // buttons held for the mouse tap
  std::set<unsigned> swallowed_keys_;                // tap presses whose release must not leak
  std::map<unsigned, ShortcutGrab> held_shortcuts_;  // key code -> shortcut pressed, not released
  std::set<std::uint32_t> swallowed_buttons_;  // buttons whose release belongs to the mouse tap

  std::mutex held_mutex_;  // guards shortcut_key_down_
  std::condition_variable held_changed_;
  bool shortcut_key_down_ = false;

  std::thread thread_;
};

}  // namespace murmurpad::platform::x11
