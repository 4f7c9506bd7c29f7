// The application's exit steps: the subsystems the exit sequence stops, in its order.
#pragma once

#include "app/startup/exit_sequence.hpp"
#include "app/startup/startup_seams.hpp"

namespace murmurpad::app {

// Every step is the subsystem's own but the transcription system's shut-down, which is the seam's.
ExitSteps app_exit_steps(const StartupSeams& seams);

}  // namespace murmurpad::app
