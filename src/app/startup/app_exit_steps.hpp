// The application's exit steps: the subsystems the exit sequence stops, in its order.
#pragma once

#include "app/startup/exit_sequence.hpp"
#include "app/startup/startup_seams.hpp"

namespace murmurpad::app {

// The steps without windows (backend_exit_steps.hpp), the tray state and the screen monitor.
ExitSteps app_exit_steps(const StartupSeams& seams);

}  // namespace murmurpad::app
