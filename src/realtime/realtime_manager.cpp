/*
 * Keeps one active streaming transcription session and makes its text findable until the batch
 * stage takes it. A start builds a result buffer, a silence gate and an emitter, spawns the
 * session task and records it in active_. A stop moves that record out, leaves the buffer in
 * closing_ while the task winds down, then stores the final result in cache_. Readers search these
 * three places by session id. A restart is a stop followed by a start with the same arguments,
 * counted per id in attempts_. Each map and active_ has its own mutex, and no method here holds
 * two of them at once.
 */
#include "realtime/realtime_manager.hpp"

#include <algorithm>
#include <vector>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;

std::string debug_session_id(const std::optional<core::SessionId>& id) {
  return id ? "Some(SessionId(" + *id + "))" : "None";
}

// Counts Unicode scalar values, not bytes, so a two-byte "é" is logged as 1.
std::string length_of(const RealtimeFinalResult& result) {
  return std::to_string(unicode::scalar_count(result.text));
}

}  // namespace

std::shared_ptr<RealtimeManager> RealtimeManager::create(sessions::SessionPool& pool,
                                                         runtime::Clock& clock,
                                                         asio::any_io_executor executor) {
  return std::shared_ptr<RealtimeManager>(new RealtimeManager(pool, clock, std::move(executor)));
}

void RealtimeManager::start_realtime_session(
    RealtimeSessionConfig config, std::optional<core::SessionId> session_id,
    std::shared_ptr<telemetry::EventEmitter> event_sink,
    std::shared_ptr<const ActiveSessionQuery> active_session_query) {
  // The kind is worked out while config still owns its strings, since the next statement moves it
  // away. A provider and model that do not stream end the call quietly, with no log line and no
  // error.
  const std::optional<RealtimeKind> kind = realtime_kind_for_model(config.provider_id, config.model);
  if (!kind) return;
  StartArguments arguments{std::move(config), std::move(session_id), std::move(event_sink),
                           std::move(active_session_query), *kind};
  start_with_kind(std::move(arguments));
}

// Shared by fresh starts and restarts; a restart arrives with its kind already chosen, so the
// model is not matched again. The session's parts are built before the lock is taken and simply
// dropped if another session holds the slot.
void RealtimeManager::start_with_kind(StartArguments arguments) {
  log::info(kManagerTarget, "[RT MANAGER] Starting realtime session kind=" +
                                std::string(realtime_kind_name(arguments.kind)) + " provider='" +
                                arguments.config.provider_id + "' model='" +
                                arguments.config.model +
                                "' session_id=" + debug_session_id(arguments.session_id));
  auto [stop_sender, stop_receiver] = runtime::oneshot<bool>();
  auto gate = std::make_shared<SilenceGate>();
  // Shared by the emitter that goes into the task and by active_, so the results stay readable
  // after the task has ended.
  auto buffer = std::make_shared<RealtimeResultBuffer>(arguments.config.provider_id,
                                                       arguments.config.model, clock_);

  RealtimeEmitter emitter;
  emitter.target_language = arguments.config.target_language;
  emitter.buffer = buffer;
  emitter.event_sink = arguments.event_sink;
  emitter.silence_gate = gate;
  emitter.active_session_query = arguments.active_session_query;
  emitter.session_id = arguments.session_id;
  emitter.clock = &clock_;
  // A restart finds its session by id, so a session without one gets no notifier.
  if (arguments.session_id) {
    // The notifier travels into the session task. A strong pointer there would let a running
    // session keep its manager alive, so it holds a weak one and does nothing once the manager is
    // gone.
    std::weak_ptr<RealtimeManager> weak = weak_from_this();
    emitter.final_result_notifier = std::make_shared<const FinalResultNotifier>(
        [weak, id = *arguments.session_id] {
          std::shared_ptr<RealtimeManager> manager = weak.lock();
          if (!manager) return;
          Result<> restarted = manager->restart_realtime_session(id);
          if (!restarted) {
            log::warn(kManagerTarget,
                      "[RT MANAGER] Retry realtime failed for session " + id + ": " + restarted.error());
          }
        });
  }

  // Copied now because arguments is moved into active_ below, before the attempt count is entered.
  const std::optional<core::SessionId> session_id = arguments.session_id;
  {
    // The check and the store are one step, so a racing start can never replace a live session.
    std::lock_guard lock(active_mutex_);
    if (active_) {
      log::warn(kManagerTarget, "Realtime session already active; skipping new start request");
      return;
    }
    RealtimeSessionConfig task_config = arguments.config;
    const RealtimeKind kind = arguments.kind;
    // Spawned under the lock, so a notifier that fires at once on another thread waits in
    // restart_realtime_session until active_ is filled, instead of finding no session and giving
    // up.
    auto task = runtime::spawn(
        executor_, run_and_report_realtime_session(SessionTaskContext(pool_, clock_),
                                                   std::move(task_config), std::move(emitter),
                                                   std::move(stop_receiver), gate, kind));
    active_.emplace(ActiveSession{std::move(stop_sender), std::move(arguments), std::move(task),
                                  std::move(buffer)});
  }
  if (session_id) {
    std::lock_guard lock(attempts_mutex_);
    // An existing count is kept: once a restart has raised it to 1, the start that follows leaves
    // it at 1, so the limit covers the whole recording. A new id begins at 0.
    attempts_.try_emplace(*session_id, 0);
  }
}

bool RealtimeManager::has_active_realtime_session() const {
  std::lock_guard lock(active_mutex_);
  return active_.has_value();
}

SharedResultBuffer RealtimeManager::active_buffer() const {
  std::lock_guard lock(active_mutex_);
  return active_ ? active_->buffer : nullptr;
}

asio::awaitable<Result<>> RealtimeManager::stop_realtime_session() {
  std::optional<ActiveSession> session;
  {
    std::lock_guard lock(active_mutex_);
    // Whoever swaps the session out first does the work; a second stop finds nothing and returns
    // success at once, without waiting for the first. From here on a new start is accepted,
    // although the old task may still be running.
    session.swap(active_);
  }
  if (!session) co_return Result<>();
  const std::string& provider = session->arguments.config.provider_id;
  const std::string& model = session->arguments.config.model;
  const std::optional<core::SessionId>& id = session->arguments.session_id;
  log::info(kManagerTarget,
            "[RT MANAGER] Stopping realtime session provider='" + provider + "' model='" + model + "'");
  if (id) {
    std::lock_guard lock(closing_mutex_);
    // With active_ now empty, this entry lets take and promote still reach the buffer during the
    // wait below.
    closing_[*id] = session->buffer;
  }
  if (session->stop) {
    (void)session->stop->send(true);
    session->stop.reset();
  }
  // A session that does not end in time is aborted; its final result is still looked for.
  runtime::JoinHandle<void> task = *session->task;
  // Two layers come back: an empty outer value means the time limit passed, a failed inner one
  // means the task itself ended badly.
  auto joined = co_await runtime::with_timeout(clock_, kStopJoinLimit, task.join());
  std::optional<std::string> join_error;
  if (!joined) {
    task.abort();
    // Joining again after the abort, this time without a limit, waits for the task to end, so the
    // buffer is read below once the task is through with it.
    auto aborted = co_await task.join();
    join_error = aborted ? std::string("realtime session task did not end within 20 s")
                         : aborted.error().text();
  } else if (!*joined) {
    join_error = joined->error().text();
  }
  // A failed join is only logged, and the stop still reports success, because text gathered before
  // the failure can still be used.
  if (join_error) {
    log::warn(kManagerTarget, "Realtime session join error (ignored) provider='" + provider +
                                  "' model='" + model + "': " + *join_error);
  }

  std::optional<RealtimeFinalResult> result = session->buffer->take_final_result();
  if (result && id) {
    log::info(kManagerTarget, "[RT MANAGER] Cached realtime final result for session_id=" + *id +
                                  " provider='" + result->provider_id + "' model='" +
                                  result->model + "' (len=" + length_of(*result) + " chars)");
    // Replaces an earlier entry, so after a restart the later session's final result stands in
    // place of the one cached when the first was stopped.
    cache_result(*id, std::move(*result), true);
  } else if (result) {
    log::warn(kManagerTarget,
              "[RT MANAGER] Realtime final result available but no session_id for provider='" +
                  result->provider_id + "' model='" + result->model + "'");
  } else {
    log::info(kManagerTarget,
              "[RT MANAGER] No realtime final result available at stop() for provider='" +
                  provider + "' model='" + model + "' session_id=" + debug_session_id(id));
  }
  // Removed only after the cache has been written; in the other order a reader could look between
  // the two steps and find neither.
  if (id) (void)remove_closing_buffer(*id);
  co_return Result<>();
}

Result<> RealtimeManager::restart_realtime_session(const core::SessionId& session_id) {
  StartArguments arguments;
  {
    std::lock_guard lock(active_mutex_);
    // An active session without an id matches no given id. A mismatch counts as success: a late
    // notice from a session already stopped has nothing left to restart.
    if (!active_ || active_->arguments.session_id != session_id) return {};
    arguments = active_->arguments;
  }
  {
    std::lock_guard lock(attempts_mutex_);
    std::uint8_t& count = attempts_[session_id];
    // Counts 0, 1 and 2 pass and become 1, 2 and 3; a fourth request finds 3 and is turned down,
    // which leaves the session as it is and still returns success.
    if (count >= kRealtimeRestartLimit) {
      log::warn(kManagerTarget, "[RT MANAGER] Realtime restart limit reached (" +
                                    std::to_string(kRealtimeRestartLimit) +
                                    " attempts) for session " + session_id);
      return {};
    }
    ++count;
    log::warn(kManagerTarget,
              "[RT MANAGER] Realtime session ended while recording; retrying (attempt " +
                  std::to_string(count) + "/" + std::to_string(kRealtimeRestartLimit) +
                  ") for session " + session_id);
  }
  if (!executor_) return fail("no asynchronous runtime to run the realtime restart");
  // Detached because the stop joins the session's task: a caller inside that task would otherwise
  // wait for its own end. The shared pointer keeps the manager alive until the restart is done.
  runtime::spawn_detached(executor_, run_realtime_restart(shared_from_this(), std::move(arguments)));
  return {};
}

asio::awaitable<void> RealtimeManager::run_realtime_restart(std::shared_ptr<RealtimeManager> manager,
                                                            StartArguments arguments) {
  (void)co_await manager->stop_realtime_session();
  // The stop has to finish first, as a start is refused while active_ is filled. If another start
  // takes the free slot in between, this one is skipped with a warning.
  manager->start_with_kind(std::move(arguments));
}

// With replace false an existing entry wins, which keeps a promoted preview from overwriting a
// final result. A stored entry gets a new order number, so a replaced result counts as the newest
// when the cache is trimmed.
void RealtimeManager::cache_result(const core::SessionId& session_id, RealtimeFinalResult result,
                                   bool replace) {
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(session_id);
  if (found != cache_.end() && !replace) return;
  cache_[session_id] = CachedResult{std::move(result), ++cache_order_};
}

std::optional<RealtimeFinalResult> RealtimeManager::remove_cached_realtime_result(
    const core::SessionId& session_id) {
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(session_id);
  if (found == cache_.end()) return std::nullopt;
  RealtimeFinalResult result = std::move(found->second.result);
  cache_.erase(found);
  return result;
}

SharedResultBuffer RealtimeManager::remove_closing_buffer(const core::SessionId& session_id) {
  std::lock_guard lock(closing_mutex_);
  auto found = closing_.find(session_id);
  if (found == closing_.end()) return nullptr;
  SharedResultBuffer buffer = std::move(found->second);
  closing_.erase(found);
  return buffer;
}

SharedResultBuffer RealtimeManager::active_buffer_of(const core::SessionId& session_id) const {
  std::lock_guard lock(active_mutex_);
  if (!active_ || active_->arguments.session_id != session_id) return nullptr;
  return active_->buffer;
}

// True means there is a place to look, not that text is ready: a closing or active buffer counts
// whatever it holds, so take_realtime_result may still return nothing.
bool RealtimeManager::has_realtime_result(const core::SessionId& session_id) {
  {
    std::lock_guard lock(cache_mutex_);
    if (cache_.contains(session_id)) return true;
  }
  {
    std::lock_guard lock(closing_mutex_);
    if (closing_.contains(session_id)) return true;
  }
  return active_buffer_of(session_id) != nullptr;
}

std::optional<RealtimeFinalResult> RealtimeManager::take_realtime_result(
    const core::SessionId& session_id) {
  if (std::optional<RealtimeFinalResult> cached = remove_cached_realtime_result(session_id)) {
    (void)remove_closing_buffer(session_id);
    log::info(kManagerTarget, "[RT MANAGER] Retrieved cached realtime result for session_id=" +
                                  session_id + " (len=" + length_of(*cached) + " chars)");
    return cached;
  }
  // The buffer leaves closing_ even when it yields nothing; a stop in progress has its own pointer
  // to it and can still cache a result that arrives later.
  SharedResultBuffer closing = remove_closing_buffer(session_id);
  if (closing) {
    if (std::optional<RealtimeFinalResult> result = closing->take_final_result()) {
      log::info(kManagerTarget,
                "[RT MANAGER] Retrieved realtime result from closing buffer for session_id=" +
                    session_id + " (len=" + length_of(*result) + " chars)");
      return result;
    }
  }
  SharedResultBuffer active = active_buffer_of(session_id);
  if (active) {
    if (std::optional<RealtimeFinalResult> result = active->take_final_result()) {
      log::info(kManagerTarget,
                "[RT MANAGER] Retrieved realtime result from active buffer for session_id=" +
                    session_id + " (len=" + length_of(*result) + " chars)");
      return result;
    }
  }
  return std::nullopt;
}

// Searches the other way round from take_realtime_result: the active buffer first, then the
// closing one, and the cached result last.
std::optional<RealtimeFinalResult> RealtimeManager::promote_realtime_preview_to_final(
    const core::SessionId& session_id) {
  SharedResultBuffer active = active_buffer_of(session_id);
  if (active) {
    if (std::optional<RealtimeFinalResult> result = active->promote_preview_in_buffer()) {
      log::info(kManagerTarget,
                "[RT MANAGER] Promoted preview to final from active buffer for session_id=" +
                    session_id + " (len=" + length_of(*result) + " chars)");
      return result;
    }
  }
  SharedResultBuffer closing = remove_closing_buffer(session_id);
  if (closing) {
    if (std::optional<RealtimeFinalResult> result = closing->promote_preview_in_buffer()) {
      log::info(kManagerTarget,
                "[RT MANAGER] Promoted preview to final from closing buffer for session_id=" +
                    session_id + " (len=" + length_of(*result) + " chars)");
      // The lookup above removed the closing entry, so the result is cached to stay reachable,
      // unless one is already there.
      cache_result(session_id, *result, false);
      return result;
    }
  }
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(session_id);
  if (found == cache_.end()) return std::nullopt;
  log::info(kManagerTarget,
            "[RT MANAGER] Promoted preview using cached realtime result for session_id=" +
                session_id + " (len=" + length_of(found->second.result) + " chars)");
  // Returned as a copy; the entry stays for a later take.
  return found->second.result;
}

void RealtimeManager::cleanup_unconsumed_realtime_result() {
  std::lock_guard lock(cache_mutex_);
  // Also guards the subtraction below, which is unsigned and would wrap with fewer than five
  // entries.
  if (cache_.size() <= kKeptCachedResults) return;
  std::vector<std::pair<std::uint64_t, core::SessionId>> by_age;
  by_age.reserve(cache_.size());
  for (const auto& [id, cached] : cache_) by_age.emplace_back(cached.order, id);
  std::ranges::sort(by_age);
  // The list is sorted oldest first, so cutting it leaves the entries to drop: with seven results
  // of orders 1 to 7 it is cut to 1 and 2, and those are erased.
  by_age.resize(by_age.size() - kKeptCachedResults);
  for (const auto& [order, id] : by_age) {
    auto found = cache_.find(id);
    log::warn(kManagerTarget, "[RT MANAGER] Cleaned up unconsumed realtime result for session_id=" +
                                  id + " (len=" + length_of(found->second.result) + " chars)");
    cache_.erase(found);
  }
}

std::optional<std::uint8_t> RealtimeManager::restart_attempts(const core::SessionId& session_id) const {
  std::lock_guard lock(attempts_mutex_);
  auto found = attempts_.find(session_id);
  if (found == attempts_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<RealtimeManager> global_realtime_manager() {
  // Built on first use, and only once even when several threads arrive together.
  static const std::shared_ptr<RealtimeManager> manager = RealtimeManager::create(
      sessions::global_session_pool(), runtime::real_clock(), runtime::global().executor());
  return manager;
}

}  // namespace murmurpad::realtime
