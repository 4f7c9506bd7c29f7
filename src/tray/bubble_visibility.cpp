/*
 * Drives the bubble through its life: shows it, tells the page its phase, hides it and follows the
 * pointer in between. A show places, raises and announces the window, then starts the tracker
 * coroutine, which polls the pointer and emits hover changes; a hide stops that tracker by
 * clearing a flag. Ownership gates request_bubble_hide but not hide_floating_bubble, which hides
 * whoever owns the bubble. Phase, visibility, hide time and tracker generation are atomics, while
 * the owner and the content size each have a mutex, because calls and tracker may run on different
 * threads.
 */
#include "tray/bubble_visibility.hpp"

#include "log/log.hpp"
#include "runtime/task.hpp"
#include "tray/log_targets.hpp"

namespace murmurpad::tray {
namespace {

std::string session_text(const std::optional<core::SessionId>& session) {
  return session ? "Some(" + *session + ")" : "None";
}

void log_front(const BubbleOptions& options, std::string_view when) {
  if (!options.frontmost_app) return;
  if (std::optional<platform::FrontApp> front = options.frontmost_app()) {
    log::info(kBubbleCommandsTarget, "🎯 [SHOW-BUBBLE] " + std::string(when) +
                                         " show - Frontmost app: '" + front->app_name +
                                         "', window: '" + front->window_title + "'");
  }
}

nlohmann::ordered_json hover_payload(bool hovering) {
  return {{"hovering", hovering}, {"opacity", hovering ? 1.0 : 0.9}};
}

}  // namespace

bool pointer_over_content(const PointerGeometry& geometry, double content_width,
                          double content_height) {
  // Without a frame the pointer counts as outside, so a tracker that was hovering reports the end
  // of the hover.
  if (!geometry.window) return false;
  const LogicalRect& window = *geometry.window;
  // A window at x=100, 400 wide, with content 320 wide gives left = 100 + 40 = 140, so x from 140
  // to 460 is inside. At y=500 and 200 high, content 100 high starts at 600 and ends at 700.
  const double left = window.x + (window.width - content_width) * 0.5;
  const double top = window.y + window.height - content_height;
  if (geometry.pointer_x < left || geometry.pointer_x > left + content_width) return false;
  return geometry.pointer_y >= top && geometry.pointer_y <= top + content_height;
}

Result<> DesktopBubble::emit_bubble_phase(BubblePhase phase,
                                          std::optional<core::SessionId> session_id) {
  // Stored before the emission, so phase() already answers the new phase when the page reacts, and
  // keeps it when the emission fails.
  phase_.exchange(phase);
  if (Result<> sent = options_.emit("bubble-phase", bubble_phase_payload(phase, session_id));
      !sent) {
    return fail("Failed to emit bubble-phase event: " + sent.error());
  }
  return {};
}

std::uint64_t DesktopBubble::now_ms() const {
  const auto since = options_.clock->system_now().time_since_epoch();
  // A clock set before the epoch would turn into a huge unsigned number; 0 stands in for it.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string DesktopBubble::state_text() {
  // Takes active_mutex_ through the getter, so a caller must not hold that mutex already.
  return "active_session=" + session_text(get_active_bubble_session()) +
         " phase=" + std::string(bubble_phase_name(phase_.load())) +
         " recording=" + (options_.audio_recording() ? "true" : "false");
}

asio::awaitable<Result<>> DesktopBubble::show_floating_bubble() {
  log_front(options_, "BEFORE");
  log::info(kBubbleCommandsTarget, "🫧 [BUBBLE] Showing floating bubble window...");
  log::info(kBubbleCommandsTarget, "🫧 Showing floating bubble window...");
  if (!options_.window.exists()) {
    log::error(kBubbleCommandsTarget, "❌ Bubble window not found! Should be created at startup.");
    co_return fail("Bubble window not found - check startup initialization");
  }
  log::info(kBubbleCommandsTarget, "✅ [BUBBLE] Window found, showing it");
  // A failed placement is not fatal: the bubble then appears where it last was.
  if (Result<> snapped = options_.window.snap_to_active_monitor(); !snapped) {
    log::warn(kBubbleCommandsTarget,
              "🫧 Failed to snap bubble to active monitor before showing: " + snapped.error());
  }
  // A show ends the debounce window: a hide right after it must hide again.
  last_hide_ms_.exchange(0);
  if (Result<> shown = options_.window.show(); !shown) {
    log::info(kBubbleCommandsTarget, "❌ [BUBBLE] Failed to show window: " + shown.error());
    co_return fail(shown.error());
  }
  options_.window.keep_above();
  visible_.store(true);
  log::info(kBubbleCommandsTarget, "✅ [BUBBLE] Window shown");
  // The show was only posted to the main thread; the pause gives the window time to appear before
  // its geometry is logged and the pointer is tracked.
  co_await options_.clock->sleep_for(std::chrono::milliseconds(50));
  if (options_.window.log_geometry) options_.window.log_geometry("Show (post-render)");
  start_bubble_mouse_tracker();
  log_front(options_, "AFTER");
  const nlohmann::ordered_json visible = {{"visible", true}};
  if (Result<> sent = options_.emit("bubble-window-visibility", visible); !sent) {
    log::warn(kBubbleCommandsTarget,
              "⚠️ Failed to emit bubble-window-visibility=true: " + sent.error());
  }
  log::info(kBubbleCommandsTarget, "✅ Floating bubble window shown");
  co_return Result<>();
}

asio::awaitable<Result<>> DesktopBubble::hide_floating_bubble(std::string reason) {
  // Click-through and Enter interception are reset before the debounce check, so even a hide that
  // is swallowed below gives clicks and Enter back.
  if (Result<> through = set_bubble_click_through(true); !through) {
    log::warn(kBubbleCommandsTarget,
              "🫧 [BUBBLE] Failed to restore click-through: " + through.error());
  }
  if (options_.disable_enter_interception) options_.disable_enter_interception();
  log::info(kBubbleCommandsTarget, "🫧 [BUBBLE-HIDE] reason=" + reason + " " + state_text());
  const std::uint64_t now = now_ms();
  // The time is stored even when this call is swallowed, so each call restarts the wait: after a
  // hide at 1000 ms, calls at 1040 and 1080 are both dropped, being 40 ms behind the one before.
  const std::uint64_t previous = last_hide_ms_.exchange(now);
  // The system clock may step back; the difference then counts as 0 instead of wrapping round, and
  // the call is debounced.
  const std::uint64_t elapsed = now >= previous ? now - previous : 0;
  // A previous time of 0 means no hide since the start or since the last show, so that hide goes
  // through.
  if (previous != 0 && elapsed < static_cast<std::uint64_t>(kHideDebounce.count())) {
    co_return Result<>();
  }
  // The tracker notices at its next check, at most about one tick later; it is not waited for.
  tracker_running_.store(false);
  if (Result<> hidden = options_.window.hide(); !hidden) {
    co_return fail("Failed to schedule hide on main thread: " + hidden.error());
  }
  // Reached only when the hide was accepted; after a failure visible() keeps its old answer.
  visible_.store(false);
  const nlohmann::ordered_json payload = {{"visible", false}, {"reason", reason}};
  if (Result<> sent = options_.emit("bubble-window-visibility", payload); !sent) {
    log::warn(kBubbleCommandsTarget,
              "⚠️ Failed to emit bubble-window-visibility=false: " + sent.error());
  }
  co_return Result<>();
}

asio::awaitable<Result<>> DesktopBubble::request_bubble_hide(std::string reason,
                                                             core::SessionId session_id) {
  const std::optional<core::SessionId> active = get_active_bubble_session();
  const bool recording = options_.audio_recording();
  log::info(kBubbleCommandsTarget, "🫧 [BUBBLE-HIDE-REQUEST] reason=" + reason +
                                       " session=" + session_id + " " + state_text());
  // An empty owner differs from any session, so a request is ignored without an owner, from a
  // session that lost the bubble to another, or while audio is recorded. The caller gets success
  // in these cases too.
  if (active != session_id || recording) co_return Result<>();
  (void)emit_bubble_phase(BubblePhase::Ready, session_id);
  Result<> hidden = co_await hide_floating_bubble(std::move(reason));
  if (!hidden) co_return hidden;
  // Ownership is given up after the hide, so a failed hide leaves the session as owner and able to
  // ask again. The call compares once more, so a session that took the bubble meanwhile keeps it.
  clear_active_bubble_session(session_id);
  co_return Result<>();
}

Result<> DesktopBubble::set_bubble_click_through(bool ignore) {
  if (!options_.window.exists()) return fail("Bubble window not found");
  if (Result<> set = options_.window.set_click_through(ignore); !set) {
    return fail("Failed to set click-through: " + set.error());
  }
  return {};
}

void DesktopBubble::set_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(active_mutex_);
  active_ = session_id;
}

std::optional<core::SessionId> DesktopBubble::get_active_bubble_session() {
  std::lock_guard lock(active_mutex_);
  return active_;
}

void DesktopBubble::clear_active_bubble_session(const core::SessionId& session_id) {
  std::lock_guard lock(active_mutex_);
  // Comparison and reset share one lock; split, they could erase an owner set in between.
  if (active_ == session_id) active_.reset();
}

asio::awaitable<Result<>> DesktopBubble::show_clickable_bubble(
    std::optional<core::SessionId> session, std::string text, std::string reason,
    std::optional<BubbleAction> action) {
  log::info(kBubbleCommandsTarget,
            "📋 [CLICKABLE-BUBBLE] Showing in bubble: session=" + session_text(session) +
                ", reason=" + reason + ", text_len=" + std::to_string(text.size()) +
                ", has_action=" + (action ? "true" : "false"));
  // A failed show or click-through switch is only logged, and the event still goes out: its text
  // matters more than the window state. Only a failed emission is returned to the caller.
  if (Result<> shown = co_await show_floating_bubble(); !shown) {
    log::warn(kBubbleCommandsTarget,
              "📋 [CLICKABLE-BUBBLE] Failed to show bubble: " + shown.error());
  }
  if (Result<> clickable = set_bubble_click_through(false); !clickable) {
    log::warn(kBubbleCommandsTarget,
              "📋 [CLICKABLE-BUBBLE] Failed to disable click-through: " + clickable.error());
  }
  Result<> emitted =
      emit_clickable_bubble(std::move(session), std::move(text), std::move(reason), action);
  if (!emitted) co_return emitted;
  if (options_.register_escape_shortcut) {
    if (Result<> escape = options_.register_escape_shortcut(); !escape) {
      log::warn(kBubbleCommandsTarget,
                "📋 [CLICKABLE-BUBBLE] Failed to register Escape shortcut: " + escape.error());
    }
  }
  log::info(kBubbleCommandsTarget, "📋 [CLICKABLE-BUBBLE] Bubble emitted");
  co_return Result<>();
}

Result<> DesktopBubble::emit_clickable_bubble(std::optional<core::SessionId> session,
                                              std::string text, std::string reason,
                                              std::optional<BubbleAction> action) {
  store_phase(BubblePhase::PendingOutput);
  if (Result<> sent = options_.emit("clickable-bubble",
                                    clickable_bubble_payload(session, text, reason, action));
      !sent) {
    return fail("Failed to emit clickable-bubble event: " + sent.error());
  }
  return {};
}

Result<> DesktopBubble::emit_bubble_polishing_thinking(std::optional<core::SessionId> session) {
  if (Result<> sent =
          options_.emit("bubble-polishing-thinking", polishing_thinking_payload(session));
      !sent) {
    return fail("Failed to emit bubble-polishing-thinking event: " + sent.error());
  }
  return {};
}

void DesktopBubble::set_content_bounds(double width, double height) {
  std::lock_guard lock(bounds_mutex_);
  // Both numbers change under one lock, so the tracker never pairs a new width with an old height.
  content_bounds_ = {width, height};
}

std::pair<double, double> DesktopBubble::content_bounds() {
  std::lock_guard lock(bounds_mutex_);
  return content_bounds_;
}

void DesktopBubble::start_bubble_mouse_tracker() {
  // The exchange lets one of several simultaneous callers through; the others find a tracker
  // marked as running.
  if (tracker_running_.exchange(true)) return;
  // The number tells trackers apart. If a hide and a show both fall within one sleep of tracker 1,
  // it wakes to a running flag that is true again, but the generation is 2, so it ends and tracker
  // 2 goes on alone.
  const std::uint64_t generation = tracker_generation_.fetch_add(1) + 1;
  runtime::spawn_detached(options_.executor, run_mouse_tracker(shared_from_this(), generation));
}

bool DesktopBubble::tracker_current(std::uint64_t generation) const {
  return tracker_running_.load() && tracker_generation_.load() == generation;
}

// Static, with the owner passed as a shared pointer: the coroutine's frame then keeps the bubble
// alive across its sleeps.
asio::awaitable<void> DesktopBubble::run_mouse_tracker(std::shared_ptr<DesktopBubble> self,
                                                       std::uint64_t generation) {
  // Each tracker starts from "not hovering", so a pointer already over the content is reported on
  // its first reading, and one outside is not reported at all.
  bool hovering = false;
  while (self->tracker_current(generation)) {
    std::optional<PointerGeometry> geometry = self->options_.window.pointer_geometry
                                                  ? self->options_.window.pointer_geometry()
                                                  : std::nullopt;
    // A tick without a reading leaves the last hover state as it is.
    if (geometry) {
      const auto [width, height] = self->content_bounds();
      const bool over = pointer_over_content(*geometry, width, height);
      if (over != hovering) {
        // Remembered before the emission, so a failed one is logged once and not repeated every
        // tick.
        hovering = over;
        std::string failure;
        if (Result<> sent = self->options_.emit("bubble-hover-state", hover_payload(over)); !sent) {
          failure = "Failed to emit hover state: " + sent.error();
        } else if (!self->options_.window.exists()) {
          failure = "Bubble window not found";
        }
        if (!failure.empty()) {
          log::warn(kBubbleCommandsTarget,
                    "🖱️ [MouseTracker] Failed to set click-through: " + failure);
        }
      }
    }
    co_await self->options_.clock->sleep_for(kTrackerTick);
  }
}

}  // namespace murmurpad::tray
