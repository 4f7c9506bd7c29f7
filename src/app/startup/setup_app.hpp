// The setup sequence: run once on the main thread when the main loop is ready, it turns the bare
// application (state, plug-ins and the hidden main window) into the running dictation program,
// bringing every subsystem up in a fixed order.
//
// It fails, and the application does not start, only when logging cannot be set up, when the
// settings directory cannot be resolved or "shortcuts.json" exists but cannot be read, or when the
// shortcuts cannot be registered. Every other failing step is logged and skipped. The start-up
// tasks it spawns run on the asynchronous runtime and are never waited for.
#pragma once

#include "app/startup/dotenv.hpp"
#include "app/startup/startup_seams.hpp"
#include "core/app_state.hpp"
#include "crash/crash_build_info.hpp"
#include "runtime/result.hpp"

namespace murmurpad::app {

struct SetupContext {
  core::AppState state;
  StartupSeams seams;
  crash::BuildInfo build;
  // What the run function's ".env" loading did; the names it left out are logged once logging
  // is up.
  DotenvOutcome dotenv;
};

Result<> setup_app(const SetupContext& context);

}  // namespace murmurpad::app
