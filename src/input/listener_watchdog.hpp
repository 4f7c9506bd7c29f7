// The key listener's watchdog: when a modifier key is held but the listener has seen no event for
// more than 10 seconds, the platform has probably stopped delivering events, and the listener is
// restarted. Checks run every 5 seconds on a thread of the watchdog's own.
#pragma once

#include "input/key_listener_facility.hpp"
#include "input/trigger_manager.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::input {

// Starts the watchdog thread for the process-wide manager; later calls do nothing. The thread is
// stopped and joined when the program exits.
void start_listener_watchdog();

// One check at `now`; answers whether it restarted the listener. Exactly 10000 ms without events
// does not restart; 10001 ms does.
bool listener_watchdog_check(TriggerManager* manager, KeyListenerFacility& facility,
                             runtime::Clock::SteadyTime now);

}  // namespace murmurpad::input
