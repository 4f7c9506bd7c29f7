// Realtime streaming as the rest of the application reaches it: the recording sessions start and
// stop it through their RealtimeSessions interface, the transcription worker and the result
// pipeline read its results through the transcription system's result source.
#pragma once

#include <memory>

#include "core/app_state.hpp"
#include "realtime/realtime_manager.hpp"
#include "sessions/neighbours.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::realtime {

// Builds each session's configuration from the provider's credentials and the input-language
// and vocabulary settings; the bubble's updates go to `event_sink`, and the recording in
// progress is the state's current session.
std::shared_ptr<sessions::RealtimeSessions> make_realtime_sessions(
    core::AppState state, std::shared_ptr<RealtimeManager> manager,
    std::shared_ptr<telemetry::EventEmitter> event_sink);

// The same over the process-wide manager, with the bubble's updates on the front end's channel.
std::shared_ptr<sessions::RealtimeSessions> make_realtime_sessions(core::AppState state);

// The front end's event channel as an event sink.
std::shared_ptr<telemetry::EventEmitter> front_end_event_sink();

// From now on the batch stage's and the result pipeline's realtime results are the manager's
// (after the recording environment is installed: that replaces the pipeline's hooks).
void install_realtime_results(std::shared_ptr<RealtimeManager> manager = global_realtime_manager());

}  // namespace murmurpad::realtime
