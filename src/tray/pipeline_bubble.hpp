// The bubble as the result pipeline and the transcription providers reach it: the live and final
// text, the clickable bubble of pending outputs and answers, and the provider's busy figure on
// the status item.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/app_state.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "tray/bubble_events.hpp"
#include "tray/bubble_visibility.hpp"

namespace murmurpad::tray {

// "transcription-update" with its nine keys, stamped with the wall clock; a failed emission is
// dropped.
void emit_transcription_update(std::string_view text, bool is_final, const core::SessionId& session,
                               const std::optional<TranscriptionBubbleMeta>& meta,
                               bool display_in_bubble = true);

// Fills the pipeline's bubble calls with `bubble`; `state` holds the last-result slot.
void install_pipeline_bubble(pipeline::PipelineHooks& hooks, core::AppState state,
                             std::shared_ptr<DesktopBubble> bubble);

// The live preview's forwarder (installed by the start-up tasks, after the pipeline's hooks).
void install_transcription_update_forwarder();

// The providers' transcriptions turn the speech instance's busy figure.
void install_provider_spin();

}  // namespace murmurpad::tray
