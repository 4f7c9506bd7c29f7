// The exit steps of the subsystems without windows, which the application and the headless driver
// both run: the queue and device monitors, the global shortcuts, the transcription system with its
// bounded wait and what it could not finish, the persistent capture stream and the mute guard's
// own mute.
#pragma once

#include "app/startup/exit_sequence.hpp"
#include "app/startup/startup_seams.hpp"

namespace murmurpad::app {

// The transcription system's shut-down is the seam's; every other step is the subsystem's own.
ExitSteps backend_exit_steps(const StartupSeams& seams);

}  // namespace murmurpad::app
