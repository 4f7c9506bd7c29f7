// How far the user has cancelled the work of a dictation: none, soft (skip the optional stage:
// AI polishing or translation) or hard (stop the work). Each dictation has a state of its own, so
// cancelling one never stops another; work outside a recording (re-transcription, re-processing a
// history record, a prompt test) shares one sessionless scope, which those commands reset.
#pragma once

#include <cstdint>
#include <optional>

#include "core/app_state.hpp"

namespace murmurpad::core {

enum class PipelineCancel : std::uint8_t { None = 0, Soft = 1, Hard = 2 };

// A dictation's session id, or none for the sessionless scope.
using CancelScope = std::optional<SessionId>;

// The scope's state; a session never seen (or long forgotten) is None.
PipelineCancel pipeline_cancel_state(const CancelScope& scope);
// Soft or hard: a stage of this scope should stop.
bool pipeline_cancelled(const CancelScope& scope);

// None becomes Soft; Soft and Hard stay. True when the state changed.
bool request_soft_cancel(const CancelScope& scope);
// Any state becomes Hard.
void request_hard_cancel(const CancelScope& scope);
// Soft becomes None (the optional stage was skipped); Hard stays.
void clear_soft_cancel(const CancelScope& scope);
// Back to None: at the start of a recording (its session) or of a sessionless command.
void reset_pipeline_cancel(const CancelScope& scope);

// The number of sessions whose state is remembered; older ones are forgotten first.
inline constexpr std::size_t kRememberedCancelSessions = 128;

}  // namespace murmurpad::core
