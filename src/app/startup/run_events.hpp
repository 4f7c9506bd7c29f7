// The run events of the application and what they do: a reopen brings the settings window
// forward; a resumed application finishes a pending permission return or brings the settings
// window forward unless the bubble is in use or the main window is already in front; the exit
// runs the ordered shut-down. Delivered on the main thread.
#pragma once

#include "app/startup/exit_sequence.hpp"
#include "core/app_state.hpp"

namespace murmurpad::app {

enum class RunEvent { Reopen, Resumed, Exit };

struct RunEventContext {
  core::AppState state;
  ExitSteps exit_steps;
};

void handle_run_event(const RunEventContext& context, RunEvent event);

}  // namespace murmurpad::app
