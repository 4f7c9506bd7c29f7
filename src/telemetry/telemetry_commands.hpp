// The bodies of the statistics, achievement and usage-event commands of the front end.
#pragma once

#include <functional>

#include "core/app_state.hpp"

namespace murmurpad::telemetry {

struct TelemetryCommandContext {
  // Its statistics store and pending achievement list.
  core::AppState state;
  // Rebuilds the tray menu and icon after achievements were taken; may be empty.
  std::function<void()> refresh_tray;
};

// Registers the twenty bodies; the context is kept for the life of the process.
void register_telemetry_commands(TelemetryCommandContext context);

}  // namespace murmurpad::telemetry
