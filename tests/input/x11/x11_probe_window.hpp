// A small window of the test's own on the private X server, with the keyboard focus, that
// records the key and button events it receives: what the application in front would see.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace murmurpad::input::testing {

class ProbeWindow {
 public:
  ProbeWindow();
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

  // The window's X id, for xdotool.
  std::string id() const;
  // Events received so far, as "KeyPress 36" or "ButtonRelease 2" (key code or button).
  std::vector<std::string> events(std::chrono::milliseconds settle = std::chrono::milliseconds(0));
  // Waits until an event equal to `event` arrived; false after `limit`.
  bool wait_for(const std::string& event,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

 private:
  void read_pending();

  struct Connection;
  Connection* connection_;
  std::vector<std::string> received_;
};

// The locks of the core keyboard as the X server holds them.
bool caps_lock_locked();
bool num_lock_locked();

// Another client on the display that holds Control+Super+V while it lives.
class ForeignShortcutGrab {
 public:
  ForeignShortcutGrab();
  ~ForeignShortcutGrab();
  ForeignShortcutGrab(const ForeignShortcutGrab&) = delete;
  ForeignShortcutGrab& operator=(const ForeignShortcutGrab&) = delete;

 private:
  void* display_;
};

}  // namespace murmurpad::input::testing
