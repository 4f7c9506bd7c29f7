// Start-up of the history: the manager slot, the recorder the transcription workers call, the
// newest record for pasting it again, and the command bodies.
#pragma once

#include <memory>

#include "core/host_dirs.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::history {

// Call once; later calls change nothing.
void start_history(std::shared_ptr<const core::HostDirs> hosts,
                   std::shared_ptr<telemetry::EventEmitter> emitter);

}  // namespace murmurpad::history
