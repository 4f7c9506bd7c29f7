/*
 * Passes news of a running or failed AI request to the bubble through the callbacks in
 * PipelineHooks. Each callback is tested before it is called, so a hook set that lacks one leads
 * to a quiet return or a fallback.
 */
#include "pipeline/ai_stage_bubble.hpp"

#include <atomic>
#include <memory>

#include "log/log.hpp"
#include "pipeline/pipeline_log.hpp"

namespace murmurpad::pipeline {

std::function<void(std::string_view)> polishing_thinking_hook(const PipelineHooks& hooks,
                                                              core::SessionId session) {
  // Copies of a std::function copy the lambda, so the flag is shared: all copies together emit at
  // most once, even when called concurrently.
  auto called = std::make_shared<std::atomic<bool>>(false);
  return [hooks = &hooks, session, called](std::string_view) {
    bool expected = false;
    // The flag is spent before the checks below, so a first piece they turn away is not made up
    // for by a later one.
    if (!called->compare_exchange_strong(expected, true)) return;
    if (!hooks->app_available || !hooks->emit_bubble_polishing_thinking) return;
    if (!hooks->active_bubble_session || hooks->active_bubble_session() != session) return;
    if (hooks->capturing && hooks->capturing()) return;
    hooks->emit_bubble_polishing_thinking(session);
  };
}

void show_ai_error_in_bubble(const PipelineHooks& hooks,
                             const std::optional<core::SessionId>& session, std::string_view error,
                             AiStage stage) {
  if (!session || !hooks.suggest_error_action) return;
  std::optional<BubbleErrorAction> action = hooks.suggest_error_action(error);
  if (!action) return;
  if (!hooks.app_available || !hooks.show_error_in_bubble) return;
  // Without a localizer the raw error text is shown.
  std::string text = hooks.localize_error ? hooks.localize_error(error) : std::string(error);
  Result<> shown = hooks.show_error_in_bubble(*session, std::move(text), std::move(*action));
  if (shown) return;
  log::warn(
      kPipelineLogTarget,
      std::string(stage == AiStage::Polishing ? "⚠️ Failed to show polishing error in bubble: "
                                              : "⚠️ Failed to show error in bubble: ") +
          shown.error());
}

}  // namespace murmurpad::pipeline
