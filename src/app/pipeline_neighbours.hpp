// The result pipeline's calls into the modules above it, beyond the recording sessions' own:
// styles, history, vocabulary learning from edits, the AI stage's error actions and texts, the
// front window for polishing, the bubble, statistics and usage events, realtime results. The
// application and the headless driver install them after the session pool, before the result
// processor starts.
#pragma once

#include <memory>

#include "core/app_state.hpp"
#include "core/host_dirs.hpp"

namespace murmurpad::tray {
class DesktopBubble;
}

namespace murmurpad::app {

void install_pipeline_neighbours(const core::AppState& state,
                                 std::shared_ptr<const core::HostDirs> hosts,
                                 std::shared_ptr<tray::DesktopBubble> bubble);

}  // namespace murmurpad::app
