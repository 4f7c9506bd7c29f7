/*
 * Lets finished texts out in the order their sessions were registered, even when results arrive in
 * another order. Registration puts the id at the end of a queue; a result is stored under its id,
 * and then the head is judged repeatedly: sent if its text is there, given up if stale or idle,
 * otherwise waited for, which holds back those behind it. The queue and its three maps share one
 * lock order; the cancelled, given-up and segment data have locks of their own, not held together
 * with those four here. A session must be registered before its result is released, or the result
 * is dropped.
 */
#include "pipeline/session_output_order.hpp"

#include <algorithm>

#include "audio/cue_sounds.hpp"
#include "log/log.hpp"
#include "output/selection_context.hpp"
#include "pipeline/pipeline_log.hpp"

namespace murmurpad::pipeline {
namespace {

using WallTime = SessionOutputOrder::WallTime;

// A session registered this long ago without a result no longer holds later ones back.
constexpr auto kStaleAfter = std::chrono::seconds(10);
// Entries older than this are forgotten whenever a result is handed over.
constexpr auto kExpireAfter = std::chrono::seconds(3600);

// Whole seconds from `since` to `now`; an entry in the future counts as zero.
std::chrono::seconds whole_seconds_since(WallTime since, WallTime now) {
  // The wall clock may be set back; zero then keeps a session from looking stale.
  if (now <= since) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(now - since);
}

// Takes out every copy, as registration appends without looking for the id.
void erase_all(std::deque<core::SessionId>& queue, const core::SessionId& id) {
  queue.erase(std::remove(queue.begin(), queue.end(), id), queue.end());
}

// The four members' write locks, in their order.
struct OrderWriteLocks {
  runtime::AsyncRwLock::Guard queue;
  runtime::AsyncRwLock::Guard ready;
  runtime::AsyncRwLock::Guard registered;
  runtime::AsyncRwLock::Guard processing;
};

// Functions here that take several of these locks follow the same order: queue, ready, registered,
// processing. Another order could leave two coroutines waiting for each other. The guards move
// into the result, so the locks last as long as the caller keeps it.
asio::awaitable<OrderWriteLocks> lock_order_for_write(SessionOutputOrder& order) {
  auto queue = co_await order.order_queue_lock.write();
  auto ready = co_await order.ready_outputs_lock.write();
  auto registered = co_await order.registered_at_lock.write();
  auto processing = co_await order.processing_started_at_lock.write();
  co_return OrderWriteLocks{std::move(queue), std::move(ready), std::move(registered),
                            std::move(processing)};
}

// Drops every trace of the session from the four members; the caller holds their write locks.
void forget_in_order(SessionOutputOrder& order, const core::SessionId& id) {
  erase_all(order.order_queue, id);
  order.ready_outputs.erase(id);
  order.registered_at.erase(id);
  order.processing_started_at.erase(id);
}

enum class HeadVerdict { Ready, GiveUp, Wait };

HeadVerdict judge_head(const ResultProcessorState& state, const core::SessionId& head,
                       WallTime now) {
  const SessionOutputOrder& order = state.output_order;
  if (order.ready_outputs.contains(head)) return HeadVerdict::Ready;
  auto started = order.processing_started_at.find(head);
  if (started != order.processing_started_at.end() &&
      whole_seconds_since(started->second, now) > kStaleAfter) {
    return HeadVerdict::GiveUp;
  }
  std::optional<PoolSessionState> pool_state;
  if (state.hooks.session_state) pool_state = state.hooks.session_state(head);
  const bool active =
      pool_state == PoolSessionState::Recording || pool_state == PoolSessionState::Processing;
  return active ? HeadVerdict::Wait : HeadVerdict::GiveUp;
}

// The strings come by value because the coroutine may suspend while they are in use. The tray hook
// runs even when no bubble can be hidden, and a failed hide is only logged.
asio::awaitable<void> hide_bubble_after_drop(ResultProcessorState& state, core::SessionId id,
                                             std::string reason, std::string what) {
  if (state.hooks.update_tray_after_output) state.hooks.update_tray_after_output();
  if (!state.hooks.app_available || !state.hooks.request_bubble_hide) co_return;
  Result<> hidden = co_await state.hooks.request_bubble_hide(reason, id);
  if (!hidden) {
    log::warn(kPipelineLogTarget, "[RESULT PIPELINE] Failed to hide bubble for " + what +
                                      " session " + id + ": " + hidden.error());
  }
}

// Each job raises the queued count before it is sent; a failed send drops it and the rest.
Result<> send_output_jobs(ResultProcessorState& state, std::vector<TextOutputJob> jobs) {
  for (TextOutputJob& job : jobs) {
    // Raised first: with the add after the send, has_pending_results could read 0 while a job is
    // on the channel.
    state.queued_output_jobs.fetch_add(1, std::memory_order_acq_rel);
    auto sent = state.output_sender.send(std::move(job));
    if (!sent) {
      state.queued_output_jobs.fetch_sub(1, std::memory_order_acq_rel);
      return fail("发送文本失败: " + sent.error().text());
    }
  }
  return {};
}

}  // namespace

asio::awaitable<void> mark_session_cancelled(core::SessionId session_id,
                                             ResultProcessorState& state) {
  auto lock = co_await state.cancelled_lock.write();
  state.cancelled_sessions.insert(session_id);
}

asio::awaitable<bool> is_session_cancelled(core::SessionId session_id,
                                           ResultProcessorState& state) {
  auto lock = co_await state.cancelled_lock.read();
  co_return !state.cancelled_sessions.empty() && state.cancelled_sessions.contains(session_id);
}

asio::awaitable<void> clear_session_cancelled(core::SessionId session_id,
                                              ResultProcessorState& state) {
  auto lock = co_await state.cancelled_lock.write();
  state.cancelled_sessions.erase(session_id);
}

asio::awaitable<void> register_session_output_order(core::SessionId session_id,
                                                    ResultProcessorState& state) {
  co_await clear_session_cancelled(session_id, state);
  {
    // assembled_sessions is guarded by session_segments_lock as well.
    auto segments = co_await state.session_segments_lock.write();
    state.assembled_sessions.erase(session_id);
  }
  {
    auto given_up = co_await state.output_order.given_up_lock.write();
    state.output_order.given_up.erase(session_id);
  }
  SessionOutputOrder& order = state.output_order;
  auto queue = co_await order.order_queue_lock.write();
  auto registered = co_await order.registered_at_lock.write();
  order.order_queue.push_back(session_id);
  order.registered_at[session_id] = state.clock->system_now();
}

asio::awaitable<void> mark_session_processing_started(core::SessionId session_id,
                                                      ResultProcessorState& state) {
  SessionOutputOrder& order = state.output_order;
  auto processing = co_await order.processing_started_at_lock.write();
  order.processing_started_at[session_id] = state.clock->system_now();
}

asio::awaitable<void> remove_session_from_order(core::SessionId session_id,
                                                ResultProcessorState& state) {
  {
    auto locks = co_await lock_order_for_write(state.output_order);
    forget_in_order(state.output_order, session_id);
  }
  // A leftover given-up mark would let a late result of this session still go out.
  auto given_up = co_await state.output_order.given_up_lock.write();
  state.output_order.given_up.erase(session_id);
}

asio::awaitable<void> cancel_session_output(core::SessionId session_id,
                                            ResultProcessorState& state) {
  // Marked before anything is dropped, so a stage that asks is_session_cancelled meanwhile already
  // gets true.
  co_await mark_session_cancelled(session_id, state);
  // With its queue place and given-up mark gone, a result that arrives later is dropped by
  // release_outputs_in_order.
  co_await remove_session_from_order(session_id, state);
  {
    auto segments = co_await state.session_segments_lock.write();
    state.session_segments.erase(session_id);
  }
  {
    auto cache = co_await state.pre_transcribed_lock.write();
    state.pre_transcribed_cache.erase(session_id);
  }
  output::discard_selection_context(session_id);
}

asio::awaitable<void> expire_stale_sessions(std::chrono::seconds max_age,
                                            ResultProcessorState& state) {
  SessionOutputOrder& order = state.output_order;
  const WallTime now = state.clock->system_now();
  std::vector<core::SessionId> expired;
  {
    // Looks under one read lock first, so that a call with nothing old takes no write lock. A
    // session without a processing start is not seen here, so recording time does not count.
    auto processing = co_await order.processing_started_at_lock.read();
    for (const auto& [id, started] : order.processing_started_at) {
      if (whole_seconds_since(started, now) > max_age) expired.push_back(id);
    }
  }
  if (expired.empty()) co_return;
  auto locks = co_await lock_order_for_write(order);
  for (const core::SessionId& id : expired) forget_in_order(order, id);
}

asio::awaitable<std::optional<core::SessionId>> output_queue_front(ResultProcessorState& state) {
  auto queue = co_await state.output_order.order_queue_lock.read();
  if (state.output_order.order_queue.empty()) co_return std::nullopt;
  co_return state.output_order.order_queue.front();
}

// Stores the job if its session is still queued, takes ready and given-up heads off the queue, and
// only then sends, in the order the heads were taken and with the loop's locks released.
asio::awaitable<Result<>> release_outputs_in_order(core::SessionId session_id, TextOutputJob job,
                                                   ResultProcessorState& state) {
  SessionOutputOrder& order = state.output_order;
  {
    auto queue = co_await order.order_queue_lock.write();
    const bool queued = std::find(order.order_queue.begin(), order.order_queue.end(), session_id) !=
                        order.order_queue.end();
    if (!queued) {
      queue.unlock();
      bool given_up = false;
      {
        auto lock = co_await order.given_up_lock.write();
        // Erasing also answers whether the id was there, so one mark serves one late result.
        given_up = order.given_up.erase(session_id);
      }
      // Later sessions went out without it, but the text itself is not lost.
      if (given_up) {
        log::info(kPipelineLogTarget,
                  "[RESULT PIPELINE] Late result for session " + session_id +
                      " that later sessions no longer waited for; delivering it");
        std::vector<TextOutputJob> late;
        late.push_back(std::move(job));
        co_return send_output_jobs(state, std::move(late));
      }
      log::info(kPipelineLogTarget,
                "[RESULT PIPELINE] Session " + session_id +
                    " not in order queue (cancelled or expired); cleaning up UI");
      co_await hide_bubble_after_drop(state, session_id, "order-expired", "expired");
      co_return Result<>();
    }
    // The queue stays locked from the check above until the job is stored. Were it released, a
    // cancel could remove the session in between and leave a stored job with no place in the
    // queue, for which has_pending_results would keep answering true.
    auto ready = co_await order.ready_outputs_lock.write();
    auto registered = co_await order.registered_at_lock.write();
    auto processing = co_await order.processing_started_at_lock.write();
    if (job.meta.start_time && !order.registered_at.contains(session_id)) {
      order.registered_at[session_id] = *job.meta.start_time;
    }
    order.ready_outputs.insert_or_assign(session_id, std::move(job));
    // With its start erased, a session with a stored text no longer ages: the expiry below passes
    // over it while it waits behind others.
    order.processing_started_at.erase(session_id);
  }

  co_await expire_stale_sessions(kExpireAfter, state);

  std::vector<TextOutputJob> to_send;
  std::vector<core::SessionId> given_up;
  // With A, B and C queued and the texts of B and C stored, A still recording stops the loop and
  // nothing goes out. Once A's result comes, that call takes A, B and C in turn and ends on the
  // empty queue.
  for (;;) {
    core::SessionId head;
    HeadVerdict verdict = HeadVerdict::Wait;
    {
      auto queue = co_await order.order_queue_lock.read();
      auto ready = co_await order.ready_outputs_lock.read();
      auto registered = co_await order.registered_at_lock.read();
      auto processing = co_await order.processing_started_at_lock.read();
      if (order.order_queue.empty()) break;
      head = order.order_queue.front();
      verdict = judge_head(state, head, state.clock->system_now());
    }
    // Jobs behind the head stay stored until a later call judges the head again.
    if (verdict == HeadVerdict::Wait) break;
    auto locks = co_await lock_order_for_write(order);
    // A clean-up may have taken the head out between the two lock rounds: judge again.
    if (order.order_queue.empty() || order.order_queue.front() != head) continue;
    order.order_queue.pop_front();
    order.registered_at.erase(head);
    order.processing_started_at.erase(head);
    auto taken = order.ready_outputs.extract(head);
    if (verdict == HeadVerdict::Ready && taken) {
      to_send.push_back(std::move(taken.mapped()));
    } else {
      given_up.push_back(head);
    }
  }
  for (std::size_t i = 0; i < given_up.size(); ++i) audio::play_cancel_beep();
  if (!given_up.empty()) {
    auto lock = co_await order.given_up_lock.write();
    // Remembered so that a text that still comes is delivered instead of dropped.
    for (const core::SessionId& id : given_up) order.given_up.insert(id);
  }
  co_return send_output_jobs(state, std::move(to_send));
}

asio::awaitable<bool> has_pending_results(ResultProcessorState& state) {
  {
    auto queue = co_await state.output_order.order_queue_lock.read();
    auto ready = co_await state.output_order.ready_outputs_lock.read();
    if (!state.output_order.order_queue.empty() || !state.output_order.ready_outputs.empty()) {
      co_return true;
    }
  }
  {
    auto segments = co_await state.session_segments_lock.read();
    if (!state.session_segments.empty()) co_return true;
  }
  // Jobs on the channel have left both the queue and the stored outputs, so this count is what
  // still shows them.
  co_return state.queued_output_jobs.load(std::memory_order_acquire) != 0;
}

}  // namespace murmurpad::pipeline
