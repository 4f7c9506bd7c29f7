// What the bubble shows of a running or failed AI stage (polishing or editing): that the model is
// thinking, and an error with the action offered for it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/app_state.hpp"
#include "pipeline/pipeline_hooks.hpp"

namespace murmurpad::pipeline {

// The streaming hook of one request. Its first call (a reasoning piece) tells the bubble that the
// model is thinking, when the session is the bubble's, no new dictation is being recorded and the
// application runs; later calls do nothing. `hooks` outlives the request.
std::function<void(std::string_view)> polishing_thinking_hook(const PipelineHooks& hooks,
                                                              core::SessionId session);

// Which AI stage failed; it names the stage in the warning of a bubble that cannot be shown.
enum class AiStage { Editing, Polishing };

// When an action is offered for the error and the result has a session: the error in the
// interface language with the action, in the bubble.
void show_ai_error_in_bubble(const PipelineHooks& hooks,
                             const std::optional<core::SessionId>& session, std::string_view error,
                             AiStage stage);

}  // namespace murmurpad::pipeline
