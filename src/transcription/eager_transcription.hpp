// Eager transcription: a local model may transcribe a recording while it is still being made, so
// that at its end only the audio after the last transcribed piece remains. This holds the one
// active eager session, its stop with the collection of its result, the background wait that
// keeps a late result, and the poll of the result cache by session id.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace murmurpad::transcription {

struct EagerTranscriptionResult {
  std::vector<std::string> segments;
  std::vector<float> remaining_audio;  // 16 kHz
  bool valid = false;
};

// What the producer of an eager session registers.
struct EagerSession {
  core::SessionId session_id;
  std::optional<std::string> model_id;
  std::optional<runtime::OneshotSender<bool>> stop;
  std::optional<runtime::OneshotReceiver<EagerTranscriptionResult>> results;
};

// The stop's outcome: the result, and whether an eager session was found at all (only then can a
// late result still reach the cache).
struct EagerStop {
  EagerTranscriptionResult result;
  bool session_found = false;
};

// 15 s for the turbo Whisper models, 20 s for the FunASR nano models, 12 s otherwise (exact ids).
std::chrono::seconds eager_wait_timeout_for_model(const std::optional<std::string>& model_id);

// Registers the active eager session, replacing none (at most one exists).
void register_eager_session(EagerSession session);

// Takes the session's eager session (any with no id), waits at most two limits for its result
// and caches a usable one under the session id.
boost::asio::awaitable<Result<EagerStop>> stop_and_collect_eager_result(
    std::optional<core::SessionId> session_id, runtime::Clock* clock);

// Takes the active session without waiting and hands its result to a background wait (the
// abort path of a recording).
void signal_stop_eager_session(std::optional<core::SessionId> session_id, runtime::Clock* clock);

// Polls the cache every `interval` until `limit` has passed.
boost::asio::awaitable<std::optional<EagerTranscriptionResult>> wait_for_eager_result(
    core::SessionId session_id, runtime::Clock* clock,
    std::chrono::milliseconds limit = std::chrono::milliseconds(500),
    std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace murmurpad::transcription
