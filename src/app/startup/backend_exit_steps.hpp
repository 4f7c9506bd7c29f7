// The exit steps of the back end, which the application and the headless driver share: the
// global shortcuts, the transcription system with its bounded wait and what it could not finish,
// and the persistent capture stream.
#pragma once

#include "app/startup/exit_sequence.hpp"
#include "app/startup/startup_seams.hpp"

namespace murmurpad::app {

// The transcription system's shut-down is the seam's; the other steps are the subsystems' own.
ExitSteps backend_exit_steps(const StartupSeams& seams);

}  // namespace murmurpad::app
