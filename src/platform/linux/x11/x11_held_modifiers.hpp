// The modifiers the user still holds while synthetic keys go out. The X server puts the state of
// its keyboard into every key event, synthetic ones included: a text typed while the shortcut's
// Ctrl+Alt are down would arrive as Ctrl+Alt+letters. So the held modifier keys are released
// through XTest before the keys are sent and pressed again afterwards, but only those the hand
// still holds: XInput2 raw events of the time in between tell which the user let go of (raw
// events count every key event, including the releases the server drops because the key is
// already up).
//
// Lock keys (Caps Lock, Num Lock, Scroll Lock) are never touched, and neither is the group.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "runtime/result.hpp"

typedef struct _XDisplay Display;
union _XEvent;

namespace murmurpad::platform::x11 {

class HeldModifiers {
 public:
  // Sends one XTest key event (key code, press); the simulator's own sender.
  using SendKey = std::function<Result<>(unsigned, bool)>;

  explicit HeldModifiers(int xi_opcode) : xi_opcode_(xi_opcode) {}

  bool active() const { return active_; }
  // Releases every modifier key that is down: on the keyboard, or on XTest's own keyboard alone
  // (a modifier that XTest pressed again after an earlier output and the user has let go of since
  // is still down there, which would drop the next press of it as a repeat). One that is up
  // stays untouched: its release would still reach every program that follows raw key events.
  Result<> release(Display* display, const SendKey& send);
  // Counts a key event the simulator sent while released, to tell it from the user's.
  void note_sent(unsigned code, bool press);
  // Takes the raw key event among the connection's events; false for any other event.
  bool take_event(Display* display, _XEvent& event);
  // Lets go of what release() opened on the display; before the display closes.
  void close(Display* display);
  // Presses again each released modifier that the user still holds and that is not down again
  // already. The caller has read the connection's events up to a sync before.
  void restore(Display* display, const SendKey& send);

 private:
  struct Counts {
    int presses = 0;
    int releases = 0;
  };

  int xi_opcode_;
  // The XTest keyboard (an XDevice, which Xlib declares without a tag), opened at the first
  // release(); none without XInput 1.
  void* xtest_keyboard_ = nullptr;
  bool xtest_looked_up_ = false;
  bool active_ = false;
  std::vector<unsigned> held_;  // the modifier keys that were down at release()
  std::array<Counts, 256> sent_{};
  std::array<Counts, 256> seen_{};
};

}  // namespace murmurpad::platform::x11
