// The audio pump of one realtime session: it follows the recording in the session pool, sends
// the audio recorded so far (waiting for room) and then the live audio (never waiting: a full
// queue drops the chunk and counts it) to the provider session through the provider audio
// queue, and feeds the live audio to the silence gate. After the stop signal it drains the pool
// until it has been quiet for 80 ms, closes the queue and waits (at most 15 s) for the provider.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "realtime/emitter.hpp"
#include "realtime/realtime_kind.hpp"
#include "realtime/session_config.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::realtime {

inline constexpr std::chrono::milliseconds kDrainQuietLimit{80};
inline constexpr std::chrono::seconds kProviderEndLimit{15};

using StopSignal = runtime::OneshotReceiver<bool>;

// Where the session task takes its audio from and whose time it keeps; both outlive the task.
struct SessionTaskContext {
  SessionTaskContext(sessions::SessionPool& with_pool, runtime::Clock& with_clock)
      : pool(&with_pool), clock(&with_clock) {}
  sessions::SessionPool* pool;
  runtime::Clock* clock;
};

boost::asio::awaitable<Result<>> run_realtime_session_task(SessionTaskContext context,
                                                           RealtimeSessionConfig config,
                                                           RealtimeEmitter emitter,
                                                           StopSignal stop, SharedSilenceGate gate,
                                                           RealtimeKind kind);

// The task as the manager spawns it: the outcome is logged (a quota rejection apart) and goes
// nowhere else.
boost::asio::awaitable<void> run_and_report_realtime_session(SessionTaskContext context,
                                                             RealtimeSessionConfig config,
                                                             RealtimeEmitter emitter,
                                                             StopSignal stop,
                                                             SharedSilenceGate gate,
                                                             RealtimeKind kind);

}  // namespace murmurpad::realtime
