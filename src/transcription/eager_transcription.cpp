/*
 * Stops the active eager session and delivers its result, directly or through the result cache.
 * Registration puts a session into one mutex-guarded slot, and both ways of stopping take it out
 * through take_active, so a session has at most one collector. The collecting stop awaits the
 * result itself, while the signalling stop hands the receiver to a detached coroutine. Usable
 * results are cached under a session id, where wait_for_eager_result finds them by polling. The
 * mutex is not held across any co_await.
 */
#include "transcription/eager_transcription.hpp"

#include <cstdio>
#include <mutex>

#include "log/log.hpp"
#include "pipeline/eager_result_cache.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "transcription/log_targets.hpp"

namespace murmurpad::transcription {
namespace {

// Each attempt waits the model's full limit, so a stop can take 30 s for "whisper-turbo" (2 x 15)
// and 24 s for a model with the default limit.
constexpr int kStopAttempts = 2;

struct Manager {
  std::mutex mutex;
  std::optional<EagerSession> active;
};

Manager& manager() {
  static Manager instance;
  return instance;
}

// Samples are at 16 kHz, so 24000 of them give "1.50".
std::string seconds_text(std::size_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(samples) / 16000.0);
  return text;
}

// A result with no segments but some remaining audio still counts, since that audio has yet to be
// transcribed. A default-constructed result, as left by a timeout, fails on its valid flag.
bool cacheable(const EagerTranscriptionResult& result) {
  return result.valid && (!result.segments.empty() || !result.remaining_audio.empty());
}

// Copies both vectors because the callers go on using the result. The valid flag is not stored:
// callers check cacheable first, and wait_for_eager_result sets it to true again.
void cache_result(const core::SessionId& session_id, const EagerTranscriptionResult& result) {
  pipeline::store_eager_cached_result(
      session_id, pipeline::EagerResult{result.segments, result.remaining_audio});
}

// With no id, whichever session is active matches. A different id leaves the slot alone, so a late
// stop for an earlier recording cannot take the session of a newer one.
std::optional<EagerSession> take_active(const std::optional<core::SessionId>& session_id) {
  std::lock_guard lock(manager().mutex);
  if (!manager().active) return std::nullopt;
  if (session_id && manager().active->session_id != *session_id) return std::nullopt;
  std::optional<EagerSession> taken = std::move(manager().active);
  // Moving out of an optional leaves it engaged, so without this reset the next call would find a
  // hollow session.
  manager().active.reset();
  if (taken->stop) (void)taken->stop->send(true);
  return taken;
}

// Runs detached, so the receiver and the id are taken by value; the clock is a bare pointer and
// must outlive the wait.
boost::asio::awaitable<void> run_eager_background_wait(
    std::chrono::seconds limit, runtime::OneshotReceiver<EagerTranscriptionResult> results,
    core::SessionId session_id, runtime::Clock* clock) {
  auto received = co_await runtime::with_timeout(*clock, limit, results.recv());
  // Two layers to tell apart: an empty outer value means the limit passed, an empty inner one that
  // the channel closed without a result.
  if (!received) {
    log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Background: timeout waiting for result");
    co_return;
  }
  if (!*received) {
    log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Background: result channel closed");
    co_return;
  }
  EagerTranscriptionResult result = std::move(**received);
  log::info(kEagerTarget, "[EAGER TRANSCRIPTION] Background: got " +
                              std::to_string(result.segments.size()) + " pre-transcribed segments");
  if (!cacheable(result)) co_return;
  cache_result(session_id, result);
  log::info(kEagerTarget, "[EAGER TRANSCRIPTION] Background: cached result for session " +
                              session_id + " (" + std::to_string(result.segments.size()) +
                              " segments, " + seconds_text(result.remaining_audio.size()) +
                              "s remaining)");
}

}  // namespace

std::chrono::seconds eager_wait_timeout_for_model(const std::optional<std::string>& model_id) {
  if (model_id) {
    const std::string& id = *model_id;
    if (id == "whisper-turbo" || id == "whisper-cpp-turbo" || id == "whisper-large-v3-turbo") {
      return std::chrono::seconds(15);
    }
    if (id == "funasr-nano-llm" || id == "funasr-nano-llm-fp16" || id == "funasr-nano-llm-int8") {
      return std::chrono::seconds(20);
    }
  }
  return std::chrono::seconds(12);
}

void register_eager_session(EagerSession session) {
  std::lock_guard lock(manager().mutex);
  manager().active = std::move(session);
}

boost::asio::awaitable<Result<EagerStop>> stop_and_collect_eager_result(
    std::optional<core::SessionId> session_id, runtime::Clock* clock) {
  std::optional<EagerSession> session = take_active(session_id);
  EagerStop stop;
  if (!session) co_return stop;
  // Set before the wait, so a timeout, a closed channel or an absent receiver still reports that a
  // session existed.
  stop.session_found = true;
  const std::chrono::seconds limit = eager_wait_timeout_for_model(session->model_id);
  if (!session->results) co_return stop;
  for (int attempt = 1; attempt <= kStopAttempts; ++attempt) {
    // A timeout ends only this wait. The next attempt listens on the same receiver, and the stop
    // signal is not sent again.
    auto received = co_await runtime::with_timeout(*clock, limit, session->results->recv());
    if (received) {
      if (*received) {
        stop.result = std::move(**received);
        log::info(kEagerTarget, "[EAGER TRANSCRIPTION] Got " +
                                    std::to_string(stop.result.segments.size()) +
                                    " pre-transcribed segments");
      } else {
        log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Result channel closed");
      }
      // Reached for a closed channel too, because another wait on it could bring nothing.
      break;
    }
    if (attempt < kStopAttempts) {
      log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Timeout waiting for result (attempt " +
                                  std::to_string(attempt) + "/" + std::to_string(kStopAttempts) +
                                  "), retrying");
    } else {
      log::warn(kEagerTarget, "[EAGER TRANSCRIPTION] Timeout waiting for result after " +
                                  std::to_string(kStopAttempts) + " attempts");
    }
  }
  // Without an id from the caller the result is only returned, even though the session carries an
  // id of its own.
  if (session_id && cacheable(stop.result)) {
    cache_result(*session_id, stop.result);
    log::info(kEagerTarget, "[EAGER TRANSCRIPTION] Cached result for session " + *session_id +
                                " (" + std::to_string(stop.result.segments.size()) + " segments, " +
                                seconds_text(stop.result.remaining_audio.size()) + "s remaining)");
  }
  co_return stop;
}

void signal_stop_eager_session(std::optional<core::SessionId> session_id, runtime::Clock* clock) {
  std::optional<EagerSession> session = take_active(session_id);
  // The stop signal has already gone out in take_active, so a session without a receiver is still
  // told to stop.
  if (!session || !session->results) return;
  // Passes the session's own id, so the result can be cached even when the caller gave none.
  runtime::spawn_detached(
      runtime::global().executor(),
      run_eager_background_wait(eager_wait_timeout_for_model(session->model_id),
                                std::move(*session->results), session->session_id, clock));
}

boost::asio::awaitable<std::optional<EagerTranscriptionResult>> wait_for_eager_result(
    core::SessionId session_id, runtime::Clock* clock, std::chrono::milliseconds limit,
    std::chrono::milliseconds interval) {
  const auto start = clock->now();
  bool slept = false;
  while (true) {
    // The lookup comes before the deadline test, so a limit of zero still looks once and the last
    // sleep is followed by one more look. With the defaults of 500 ms and 50 ms that makes at most
    // 11 lookups.
    if (std::optional<pipeline::EagerResult> found =
            pipeline::take_eager_cached_result(session_id)) {
      if (slept) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
        log::info(kEagerTarget, "[EAGER TRANSCRIPTION] Poll succeeded after " +
                                    std::to_string(waited.count()) + "ms for session " +
                                    session_id);
      }
      co_return EagerTranscriptionResult{std::move(found->segments),
                                         std::move(found->remaining_audio), true};
    }
    if (clock->now() - start >= limit) co_return std::nullopt;
    // The sleep is not shortened to the time left: a limit of 120 ms with an interval of 50 ms
    // gives up at about 150 ms.
    co_await clock->sleep_for(interval);
    slept = true;
  }
}

}  // namespace murmurpad::transcription
