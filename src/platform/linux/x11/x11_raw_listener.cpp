/*
 * Turns XInput2 raw events into RawInput values and hands them to two replaceable callbacks.
 * start() opens the display, selects key events and launches the thread; there run() waits, drains
 * the event queue, translates what it knows and passes it to deliver(). The setters can run on
 * other threads, so mutex_ guards the callbacks and the stop flag. Both callbacks run on the
 * listener thread, so a slow one delays the events behind it.
 */
#include "platform/linux/x11/x11_raw_listener.hpp"

#include <X11/extensions/XInput2.h>

#include <cstring>

#include "input/key_listener_keys.hpp"
#include "log/log.hpp"
#include "platform/linux/x11/x11_log.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::platform::x11 {
namespace {

using input::RawButton;
using input::RawInput;
using input::RawInputKind;

// Numbers outside 1 to 7, say 8 and 9, both become Other and are told apart only by button_number.
// A wheel step returns before that number is stored.
RawInput button_input(bool press, std::uint32_t number) {
  RawInput input;
  if (number >= 4 && number <= 7) {
    input.kind = RawInputKind::Wheel;  // X reports wheel steps as buttons 4 to 7
    return input;
  }
  input.kind = press ? RawInputKind::ButtonDown : RawInputKind::ButtonUp;
  switch (number) {
    case 1:
      input.button = RawButton::Left;
      break;
    case 2:
      input.button = RawButton::Middle;
      break;
    case 3:
      input.button = RawButton::Right;
      break;
    default:
      input.button = RawButton::Other;
      break;
  }
  input.button_number = number;
  return input;
}

}  // namespace

Result<std::unique_ptr<X11RawListener>> X11RawListener::start() {
  auto opened = open_xinput_display();
  if (!opened) return fail(opened.error());
  std::unique_ptr<X11RawListener> listener(
      new X11RawListener(std::move(opened->display), opened->xi_opcode));
  listener->select_events(false);
  // The raw pointer stays good: returning the unique_ptr does not move the listener itself, and
  // the destructor joins the thread.
  listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  return listener;
}

X11RawListener::X11RawListener(DisplayPtr display, int xi_opcode)
    : display_(std::move(display)), xi_opcode_(xi_opcode) {}

X11RawListener::~X11RawListener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Woken after the flag is set, so that run() finds it on its next pass. The join has to end
  // before the members go, since the thread uses the display, the mutex and the callbacks.
  wakeup_.wake();
  if (thread_.joinable()) thread_.join();
}

void X11RawListener::set_input_callback(input::RawInputCallback callback, bool keyboard_only) {
  {
    std::lock_guard lock(mutex_);
    input_callback_ = std::move(callback);
  }
  // Key events stay selected in either case, because the Caps Lock callback depends on them too.
  select_events(!keyboard_only);
}

void X11RawListener::set_caps_lock_callback(std::function<void(bool)> callback) {
  std::lock_guard lock(mutex_);
  caps_lock_callback_ = std::move(callback);
}

void X11RawListener::select_events(bool with_mouse) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  if (with_mouse) {
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
  }
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  Display* display = display_.get();
  // A new selection replaces the client's earlier one for this window and device set, so a call
  // without the mouse also ends mouse events already asked for.
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  // The request could otherwise sit in Xlib's output buffer while the listener thread waits.
  XFlush(display);
}

// Copies the callbacks under the lock and calls them after it is released, so a callback may call
// a setter without deadlocking on mutex_.
void X11RawListener::deliver(const RawInput& input) {
  input::RawInputCallback callback;
  std::function<void(bool)> caps_lock;
  {
    std::lock_guard lock(mutex_);
    callback = input_callback_;
    if (input.key_code == input::key_code::kCapsLock) caps_lock = caps_lock_callback_;
  }
  if (caps_lock) caps_lock(input.kind == RawInputKind::KeyDown);
  if (callback) callback(input);
}

void X11RawListener::run() {
  set_current_thread_name("x11-raw-input");
  Display* display = display_.get();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    wakeup_.wait(display);
    // Empties the whole queue before waiting again: events Xlib has already read into memory no
    // longer show up as data on the connection.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ ||
          !XGetEventData(display, cookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      RawInput input;
      bool known = true;
      switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
          input.kind =
              cookie->evtype == XI_RawKeyPress ? RawInputKind::KeyDown : RawInputKind::KeyUp;
          input.key_code = static_cast<std::uint32_t>(raw->detail);
          break;
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
          input = button_input(cookie->evtype == XI_RawButtonPress,
                               static_cast<std::uint32_t>(raw->detail));
          break;
        case XI_RawMotion:
          input.kind = RawInputKind::MouseMove;
          break;
        default:
          known = false;
      }
      // `raw` points into the cookie's data, so whatever is needed has been copied into `input` by
      // now.
      XFreeEventData(display, cookie);
      if (known) deliver(input);
    }
  }
}

}  // namespace murmurpad::platform::x11
