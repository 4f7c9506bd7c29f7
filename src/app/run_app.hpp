// The run function: builds the application context on a thread of its own, loads ".env",
// registers the plug-ins, makes the application state, and runs the shell's main loop with the
// setup sequence, the second-instance handling and the exit sequence.
#pragma once

#include <functional>

#include "app/startup/startup_seams.hpp"
#include "frontend/generated_context.hpp"
#include "runtime/result.hpp"

namespace murmurpad::app {

struct AppOptions {
  // Changes start-up's seams before start-up uses them.
  std::function<void(StartupSeams&)> adjust_seams;
};

// Never returns: ends the process with the main loop's exit status (0 after a normal quit, 0 for a
// second start handed to the running instance), 1 when the application cannot be built or set up,
// 101 when the context cannot be built.
[[noreturn]] void run_app(int argc, char** argv, AppOptions options = {});

// Answers the main loop's exit status, or the error that kept the application from starting.
Result<int> build_and_run_app(frontend::GeneratedContext context, int argc, char** argv,
                              AppOptions options);

}  // namespace murmurpad::app
