// Caps Lock as a trigger: presses and releases of the physical key reach a handler (the trigger
// manager's), each edge once however many repeats the key sends; in trigger mode the system's
// Caps Lock lock is cleared on both edges, so a Caps Lock trigger never switches typing to
// capitals; and the Caps Lock lamp serves as a recording indicator without touching the lock.
// The platform side is caps_lock_device.hpp.
#pragma once

#include <functional>

namespace murmurpad::input {

// Starts watching the key; later calls do nothing. A device that cannot watch is logged and the
// program runs on without Caps Lock detection.
void start_capslock_watch();

// The handler of each edge (start-up registers on_capslock_hid_event); replaces an earlier one.
void set_capslock_handler(std::function<void(bool pressed)> handler);

void set_capslock_trigger_mode(bool enabled);

// Lights or darkens the lamp; true when it was set. Failures are only logged.
bool set_capslock_led(bool on);
// The lamp's state; false when it cannot be read.
bool read_capslock_led();

// The watcher's edge detection, for the device's callback (and tests): passes each change of the
// key's state on once.
void on_capslock_key(bool pressed);

}  // namespace murmurpad::input
