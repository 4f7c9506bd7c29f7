// The bubble and the tray follow the pool. Each event becomes a task that runs later than the
// event and may overlap others, so every task looks at the pool again instead of trusting its
// event: the start task re-checks its session before each visible step, and the end and cancel
// tasks compare their generation with the latest start.
#include <limits>
#include <nlohmann/json.hpp>

#include "audio/persistent_audio_manager.hpp"
#include "commands/front_end_events.hpp"
#include "input/shortcut_registration.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "sessions/subscribers.hpp"

namespace murmurpad::sessions {
namespace {

constexpr std::string_view kUiManagerTarget =
    "murmurpad_speech_shell::modules::pubsub::subscribers::ui_manager";
constexpr std::string_view kBubbleTarget = "murmurpad_speech::modules::commands::bubble_commands";

// The id alone is not enough: the session must still be recording with the generation of the
// task's own event. If it now holds generation 5, a task for 4 gets false, as it does when the
// pool no longer knows the id.
bool live(const SessionPool& pool, const core::SessionId& id, std::uint64_t generation) {
  SessionRef session = pool.find_session_by_id(id);
  return session && session->state() == SessionState::Recording &&
         session->generation() == generation;
}

// Not the opposite of live(). Processing is a normal way out of recording and does not count as a
// cancel, and a session with another generation gives false, because this task must not hide a
// bubble on its behalf. A session gone from the pool counts as cancelled.
bool cancelled_during_show(const SessionPool& pool, const core::SessionId& id,
                           std::uint64_t generation) {
  SessionRef session = pool.find_session_by_id(id);
  if (!session) return true;
  const SessionState state = session->state();
  return state != SessionState::Recording && state != SessionState::Processing &&
         session->generation() == generation;
}

// The parameters are taken by value because the task outlives the event: it can start after
// on_event has returned, and it is suspended at the waits below.
asio::awaitable<void> handle_start(Env env, std::string source, core::SessionId id,
                                   std::uint64_t generation) {
  const SessionPool& pool = *env->pool;
  // Read once, before the first wait. The flag may change while this task sleeps, and the tray
  // decision at the end rests on how the recording began.
  const bool deferred = input::SHORT_PRESS_PENDING.load(std::memory_order_acquire);
  if (!live(pool, id, generation)) {
    log::info(kUiManagerTarget, "⚠️ [UIManager] Session " + id + " ended before bubble show");
    co_return;
  }
  if (Result<> through = env->bubble->set_bubble_click_through(true); !through) {
    log::warn(kBubbleTarget, "📋 Failed to re-enable bubble click-through: " + through.error());
  }
  env->bubble->set_active_bubble_session(id);
  (void)env->bubble->emit_bubble_phase(BubblePhase::Recording, id);
  // device_name is there from the beginning as null, so listeners get both keys even when no input
  // device is known.
  nlohmann::ordered_json payload = {{"session_id", id}, {"device_name", nullptr}};
  if (std::optional<std::string> device = audio::active_input_device_name()) {
    payload["device_name"] = *device;
  }
  commands::emit_event("recording-started", payload);

  const bool from_ui = source == "ui";
  if (!from_ui) {
    // Holds the bubble back until the threshold has passed. With 300 ms and a recording cancelled
    // after 120 ms, the check after the sleep fails and no bubble appears; a threshold of 0 skips
    // the wait.
    const input::TriggerSettings settings = input::rebuild_shortcut_triggers(env->state);
    if (settings.hold_threshold_ms > 0) {
      co_await env->clock->sleep_for(input::threshold_duration(settings.hold_threshold_ms));
    }
  }
  if (!live(pool, id, generation)) co_return;
  if (!from_ui) {
    if (Result<> shown = co_await env->bubble->show_floating_bubble(); !shown) {
      log::error(kUiManagerTarget, "Failed to show bubble: " + shown.error());
    }
  }
  // The cancel task may have done its hide while the show above was suspended, and the show may
  // then have finished last. Hiding once more keeps a bubble from staying on screen for a session
  // that no longer records.
  if (cancelled_during_show(pool, id, generation)) {
    log::info(kUiManagerTarget, "⚠️ [UIManager] Session " + id +
                                    " cancelled during bubble show, hiding immediately");
    Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("command"));
    if (!hidden)
      log::warn(kUiManagerTarget, "Failed to hide bubble after cancel: " + hidden.error());
    co_return;
  }
  if (deferred) {
    log::info(kUiManagerTarget,
              "🤫 [UIManager] Deferring tray recording state until short press confirmed");
    co_return;
  }
  env->tray->set_tray_state(TrayState::Recording);
  env->tray->schedule_tray_menu_update(true, false);
  env->tray->schedule_tray_tooltip_update("🔴 录音中...");
}

asio::awaitable<void> force_idle_reset(Env env, std::string reason,
                                       std::optional<core::SessionId> id) {
  log::warn(kUiManagerTarget, "🧯 [UIManager] Forcing idle reset: " + reason);
  if (env->pool->has_recording_session()) {
    // Takes no id: it cancels whatever the pool is recording now, which need not be the session
    // the event named. A failure is only logged, so the tray and bubble are reset either way.
    if (Result<core::SessionId> cancelled = env->pool->cancel_recording(); !cancelled) {
      log::warn(kUiManagerTarget,
                "Failed to cancel recording during idle reset: " + cancelled.error());
    }
  }
  audio::discard_recording_buffer();
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Recording);
  env->tray->force_tray_state(TrayState::Ready);
  env->tray->schedule_tray_menu_update(false, false);
  env->tray->schedule_tray_tooltip_update("Murmurpad");
  Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("command"));
  if (!hidden)
    log::warn(kUiManagerTarget, "Failed to hide bubble during idle reset: " + hidden.error());
  (void)env->bubble->emit_bubble_phase(BubblePhase::Ready, id);
}

// The common part of the end and cancel tasks; false when a stale event forced the idle reset.
asio::awaitable<bool> release_recording_ui(Env env, std::string_view mismatch, core::SessionId id,
                                           std::uint64_t generation,
                                           std::shared_ptr<std::atomic<std::uint64_t>> latest) {
  // A different generation alone does not force the reset. With an event of generation 4 and a
  // latest start of 5, the reset runs only if the pool is recording; otherwise the normal release
  // below goes on.
  if (generation != latest->load() && env->pool->has_recording_session()) {
    co_await force_idle_reset(env, std::string(mismatch), id);
    co_return false;
  }
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Recording);
  // This session or another one may be processing by now, and the tray then shows that instead of
  // being left released.
  if (env->pool->any_in_state(SessionState::Processing)) {
    env->tray->force_tray_state(TrayState::Transcribing);
  }
  env->tray->schedule_tray_menu_update(false, false);
  env->tray->schedule_tray_tooltip_update("Murmurpad - 就绪");
  co_return true;
}

// Unlike a cancel, an end does not hide the bubble but moves it to the Transcribing phase. It
// stops after a forced reset, because that has already emitted Ready and a later Transcribing
// would override it.
asio::awaitable<void> handle_end(Env env, core::SessionId id, std::uint64_t generation,
                                 std::shared_ptr<std::atomic<std::uint64_t>> latest) {
  const bool current =
      co_await release_recording_ui(env, "generation mismatch on end", id, generation, latest);
  if (!current) co_return;
  (void)env->bubble->emit_bubble_phase(BubblePhase::Transcribing, id);
}

asio::awaitable<void> handle_cancel(Env env, core::SessionId id, std::uint64_t generation,
                                    std::shared_ptr<std::atomic<std::uint64_t>> latest) {
  const bool current =
      co_await release_recording_ui(env, "generation mismatch on cancel", id, generation, latest);
  if (!current) co_return;
  Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("command"));
  if (!hidden) log::warn(kUiManagerTarget, "Failed to hide bubble on cancel: " + hidden.error());
  (void)env->bubble->emit_bubble_phase(BubblePhase::Ready, id);
}

asio::awaitable<void> handle_processing_complete(Env env) {
  // With two sessions processing, the first completion still finds the other one and leaves the
  // tray alone; the second releases it. A running recording holds the release back too.
  if (!env->pool->has_recording_session() && !env->pool->any_in_state(SessionState::Processing)) {
    env->tray->release_tray_state(TrayState::Transcribing);
  }
  co_return;
}

}  // namespace

// The generation counter is shared, not a plain member, because the detached end and cancel tasks
// hold it and may still run after the subscriber is gone.
UISubscriber::UISubscriber(Env env)
    : env_(std::move(env)),
      id_(new_uuid_text()),
      ui_generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void UISubscriber::on_event(const SessionEvent& event, const log::SpanRef& span) {
  const asio::any_io_executor& executor = env_->executor;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StartEvent>) {
          // Stored here and not in the start task, so that end and cancel tasks running after this
          // event see the new generation whatever order the executor gives the tasks.
          ui_generation_->exchange(e.generation);
          log::info(kUiManagerTarget,
                    "🎬 [UIManager] Recording started - SessionId: " + e.session_id +
                        ", Source: " + e.source,
                    {}, span);
          runtime::spawn_detached(executor,
                                  handle_start(env_, e.source, e.session_id, e.generation));
          log::info(kUiManagerTarget, "🎬 UI: Recording started (" + e.session_id + ")", {}, span);
        } else if constexpr (std::is_same_v<E, EndEvent>) {
          runtime::spawn_detached(executor,
                                  handle_end(env_, e.session_id, e.generation, ui_generation_));
          log::info(kUiManagerTarget, "⏹️ UI: Recording ended (" + e.session_id + ")", {},
                    span);
        } else if constexpr (std::is_same_v<E, CancelEvent>) {
          runtime::spawn_detached(executor,
                                  handle_cancel(env_, e.session_id, e.generation, ui_generation_));
          log::info(kUiManagerTarget, "🚫 UI: Recording cancelled (" + e.session_id + ")", {}, span);
        } else {
          runtime::spawn_detached(executor, handle_processing_complete(env_));
        }
      },
      event.variant());
}

}  // namespace murmurpad::sessions
