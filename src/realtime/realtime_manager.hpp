// The realtime session manager: at most one realtime session at a time, started when a
// recording begins with a realtime model, stopped when it ends (its final result is then cached
// under the recording's session id), and restarted, at most three times per recording, when its
// provider ends the stream while the user is still speaking. The batch stage reads the results
// through has/take/promote/cleanup.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "realtime/emitter.hpp"
#include "realtime/realtime_kind.hpp"
#include "realtime/result_buffer.hpp"
#include "realtime/session_config.hpp"
#include "realtime/session_task.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "sessions/session_pool.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::realtime {

inline constexpr std::uint8_t kRealtimeRestartLimit = 3;
inline constexpr std::chrono::seconds kStopJoinLimit{20};
// The bound of the cached final results nobody took.
inline constexpr std::size_t kKeptCachedResults = 5;

class RealtimeManager : public std::enable_shared_from_this<RealtimeManager> {
 public:
  // The pool and the clock must outlive the manager and its sessions.
  static std::shared_ptr<RealtimeManager> create(sessions::SessionPool& pool, runtime::Clock& clock,
                                                 boost::asio::any_io_executor executor);

  // Starts a session when the provider and model stream in realtime and none is active; never
  // waits.
  void start_realtime_session(RealtimeSessionConfig config, std::optional<core::SessionId> session_id,
                              std::shared_ptr<telemetry::EventEmitter> event_sink,
                              std::shared_ptr<const ActiveSessionQuery> active_session_query);
  bool has_active_realtime_session() const;
  // Ends the active session's audio, waits (at most 20 s) for it and caches its final result.
  boost::asio::awaitable<Result<>> stop_realtime_session();
  // Stops and starts the active session again when it is the given one, within the limit.
  Result<> restart_realtime_session(const core::SessionId& session_id);
  std::optional<RealtimeFinalResult> remove_cached_realtime_result(const core::SessionId& session_id);

  bool has_realtime_result(const core::SessionId& session_id);
  std::optional<RealtimeFinalResult> take_realtime_result(const core::SessionId& session_id);
  std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
      const core::SessionId& session_id);
  // Trims the cache to the five most recently cached results.
  void cleanup_unconsumed_realtime_result();

  // The restarts made for a session id so far (nullopt: none was ever started with it).
  std::optional<std::uint8_t> restart_attempts(const core::SessionId& session_id) const;
  // The active session's buffer, for the session's own observers.
  SharedResultBuffer active_buffer() const;

 private:
  RealtimeManager(sessions::SessionPool& pool, runtime::Clock& clock,
                  boost::asio::any_io_executor executor)
      : pool_(pool), clock_(clock), executor_(std::move(executor)) {}

  struct StartArguments {
    RealtimeSessionConfig config;
    std::optional<core::SessionId> session_id;
    std::shared_ptr<telemetry::EventEmitter> event_sink;
    std::shared_ptr<const ActiveSessionQuery> active_session_query;
    RealtimeKind kind = RealtimeKind::Soniox;
  };

  struct ActiveSession {
    std::optional<runtime::OneshotSender<bool>> stop;
    StartArguments arguments;
    std::optional<runtime::JoinHandle<void>> task;
    SharedResultBuffer buffer;
  };

  struct CachedResult {
    RealtimeFinalResult result;
    std::uint64_t order = 0;  // when it was cached: older results are trimmed first
  };

  void start_with_kind(StartArguments arguments);
  static boost::asio::awaitable<void> run_realtime_restart(std::shared_ptr<RealtimeManager> manager,
                                                           StartArguments arguments);
  SharedResultBuffer remove_closing_buffer(const core::SessionId& session_id);
  SharedResultBuffer active_buffer_of(const core::SessionId& session_id) const;
  void cache_result(const core::SessionId& session_id, RealtimeFinalResult result, bool replace);

  sessions::SessionPool& pool_;
  runtime::Clock& clock_;
  boost::asio::any_io_executor executor_;

  std::mutex closing_mutex_;
  std::unordered_map<core::SessionId, SharedResultBuffer> closing_;
  std::mutex cache_mutex_;
  std::unordered_map<core::SessionId, CachedResult> cache_;
  std::uint64_t cache_order_ = 0;
  mutable std::mutex attempts_mutex_;
  std::unordered_map<core::SessionId, std::uint8_t> attempts_;
  mutable std::mutex active_mutex_;
  std::optional<ActiveSession> active_;
};

// The process-wide manager over the global session pool, the real clock and the runtime.
std::shared_ptr<RealtimeManager> global_realtime_manager();

}  // namespace murmurpad::realtime
