// The shortcut press handling of the application: installed once the recording sessions exist,
// so every press and release of a registered shortcut reaches the sessions' services.
#pragma once

#include "core/app_state.hpp"

namespace murmurpad::app {

void install_shortcut_handling(const core::AppState& state);

}  // namespace murmurpad::app
