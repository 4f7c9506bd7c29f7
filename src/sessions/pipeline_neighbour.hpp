// The result pipeline as the recording sessions reach it, and the table of calls the pipeline
// makes back into the sessions, the bubble and the tray. The application and the headless
// driver install both at start-up.
#pragma once

#include <memory>

#include "pipeline/pipeline_hooks.hpp"
#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

std::shared_ptr<ResultPipeline> make_result_pipeline();

// The pipeline's calls into the sessions, the bubble and the tray of `env`.
pipeline::PipelineHooks pipeline_hooks(Env env);

// Builds the process-wide environment over the global pool with the real result pipeline, the
// telemetry's usage events, the desktop's text output and the given transcription system,
// realtime streaming, tray and bubble, and hands the pipeline its calls into it. Every neighbour
// is required: a missing one panics. Later calls do nothing.
void init_session_pool_with_pipeline(core::AppState state,
                                     std::shared_ptr<TranscriptionService> transcription,
                                     std::shared_ptr<RealtimeSessions> realtime,
                                     std::shared_ptr<TrayIcon> tray,
                                     std::shared_ptr<BubbleWindow> bubble);

// Starts the result processor loop and the text output task.
void start_result_pipeline();

}  // namespace murmurpad::sessions
