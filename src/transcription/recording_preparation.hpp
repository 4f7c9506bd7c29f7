// The entry of a finished dictation into the transcription system: the audio is written to a
// temporary WAV file (the last recording, kept for the last-recording commands), a private copy
// is kept for the history, any eager result is collected, the provider is checked and the
// recording is queued. The text arrives later through the queue's workers. When the disk refuses
// the temporary file (full), the dictation is sent from memory all the same and a notification
// tells the user it is not kept as the last recording.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/result.hpp"
#include "sessions/neighbours.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::transcription {

inline constexpr float kQueuedTemperature = 0.1f;

// `<data dir>/audio_history/<session id>.wav`, the dictation's history copy; none without a data
// directory.
std::optional<std::filesystem::path> history_copy_path(const core::SessionId& session_id);

// The history copy, private to the owner and written in full before it appears (a temporary file
// renamed into place). Failure when no data directory is known.
Result<std::filesystem::path> save_audio_for_history(const core::SessionId& session_id,
                                                     std::span<const float> samples,
                                                     std::uint32_t sample_rate);

// Stores the path as the last recording's and removes the file it replaces; at exit (no path)
// the last one is removed too.
void replace_last_audio_path(const core::AppState& state, std::optional<std::string> path);

boost::asio::awaitable<Result<>> transcribe_audio_data(
    GlobalTranscriptionManager& manager, sessions::Env env, sessions::TraceContext trace,
    core::SessionId session_id, std::vector<float> samples, std::uint32_t sample_rate);

}  // namespace murmurpad::transcription
