// The local preview: while a recording with the local provider runs, the local model transcribes
// the audio gathered so far at every tick and the bubble shows the growing text. One preview runs
// at a time. Sessions whose ticks are repeatedly slow switch the preview setting off.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "transcription/local_model_runtime.hpp"

namespace murmurpad::transcription {

inline constexpr std::chrono::milliseconds kPreviewTickPeriod{300};
inline constexpr float kSlowTickSeconds = 4.0f;

// What a preview session is started with.
struct PreviewInputs {
  std::string provider_id;
  std::string model_id;
  // Handed to the runtime with every transcription.
  std::string language;
  std::string prompt;
  // The language code for the Chinese script of published text.
  std::string script_language;
};

// The audio and text that ticks work on (16 kHz samples not yet consumed by finished segments).
struct PreviewState {
  std::vector<float> samples;
  std::vector<std::string> lines;
  std::string committed;
  std::string pending;
  std::string last_published;
};

struct PreviewTickOutcome {
  Result<PreviewState> state;
  std::size_t consumed = 0;
  bool transcribed = false;
  std::chrono::nanoseconds elapsed{0};
};

// The previous preview text followed by what the new text adds after their best overlap (by
// words for English, else by characters).
std::string merge_preview_text(std::string_view previous, std::string_view next);

// One tick over a snapshot of the session's state; publishes what it heard to the bubble.
boost::asio::awaitable<PreviewTickOutcome> run_preview_tick(
    PreviewState snapshot, std::shared_ptr<LocalModelRuntime> model_runtime, PreviewInputs inputs,
    core::SessionId session_id, std::shared_ptr<std::atomic<bool>> stop, runtime::Clock* clock);

// Returns at once; a second start for the same session keeps the first.
Result<> start_local_preview(core::SessionId session_id, PreviewInputs inputs,
                             runtime::Clock* clock = &runtime::real_clock());
// The preview of a recording that has just started: only for the local provider, with the
// preview setting on (an unreadable setting counts as on) and a model the runtime supports;
// success without a preview otherwise.
Result<> start_recording_preview(const core::AppState& state, core::SessionId session_id,
                                 runtime::Clock* clock = &runtime::real_clock());
// Stops the registered preview (only the given session's, when one is given) without waiting.
Result<> stop_local_preview(std::optional<core::SessionId> session_id);

struct PreviewHistoryEntry {
  std::uint64_t timed_ticks = 0;
  std::uint64_t slow_ticks = 0;
  float duration = 0.0f;
};

// The end-of-session evaluation: records the session and switches the preview setting off when
// 3 of the last 5 evaluated sessions were slow (unless the user stored a value).
void evaluate_preview_session(const core::SessionId& session_id, PreviewHistoryEntry entry);

}  // namespace murmurpad::transcription
