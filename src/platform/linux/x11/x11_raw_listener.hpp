// The observe-only side of the hub: XInput2 raw key, button and motion events of the root window,
// read on a thread with a connection of its own. Raw events reach every client that asks for
// them, also while another client (or the hub's own grab thread) holds a grab, and they never
// take input away from anyone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "input/key_listener_raw_input.hpp"
#include "platform/linux/x11/x11_display.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

class X11RawListener {
 public:
  // Opens the connection, checks for XInput 2.2 and starts the thread.
  static Result<std::unique_ptr<X11RawListener>> start();
  ~X11RawListener();
  X11RawListener(const X11RawListener&) = delete;
  X11RawListener& operator=(const X11RawListener&) = delete;

  // The key listener's callback; a later call replaces it. Mouse events are asked for only while
  // a callback wants them.
  void set_input_callback(input::RawInputCallback callback, bool keyboard_only);
  // The Caps Lock watcher's callback: true on every press of key 66, false on every release.
  void set_caps_lock_callback(std::function<void(bool)> callback);

 private:
  X11RawListener(DisplayPtr display, int xi_opcode);
  void select_events(bool with_mouse);
  void run();
  void deliver(const input::RawInput& input);

  DisplayPtr display_;
  int xi_opcode_;
  Wakeup wakeup_;
  std::mutex mutex_;
  input::RawInputCallback input_callback_;
  std::function<void(bool)> caps_lock_callback_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace murmurpad::platform::x11
