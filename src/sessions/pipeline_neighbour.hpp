// The result pipeline as the recording sessions reach it, and the table of calls the pipeline
// makes back into the sessions, the bubble and the tray. The application and the headless
// driver install both at start-up in place of the pipeline's stand-in.
#pragma once

#include <memory>

#include "pipeline/pipeline_hooks.hpp"
#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

std::shared_ptr<ResultPipeline> make_result_pipeline();

// The pipeline's calls into the sessions, the bubble and the tray of `env`.
pipeline::PipelineHooks pipeline_hooks(Env env);

// Builds the process-wide environment over the global pool with the real result pipeline, the
// telemetry's usage events and the given transcription system, realtime streaming, tray and
// bubble (the driver without windows leaves the last two out: they keep their state in memory)
// and hands the pipeline its calls into it. Later calls do nothing.
void init_session_pool_with_pipeline(core::AppState state,
                                     std::shared_ptr<TranscriptionService> transcription,
                                     std::shared_ptr<RealtimeSessions> realtime,
                                     std::shared_ptr<TrayIcon> tray = nullptr,
                                     std::shared_ptr<BubbleWindow> bubble = nullptr);

// Starts the result processor loop and the text output task.
void start_result_pipeline();

}  // namespace murmurpad::sessions
