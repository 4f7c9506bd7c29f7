/*
 * Detects display and work area changes and reports them through the hooks. GDK signals and a root
 * window filter feed note_change, whose timer leads to on_screen_parameters_changed; without a
 * screen, a detached coroutine compares samples instead. The slot owns the observer, while GDK and
 * GLib hold its plain address, so stop_observing has to run before it is freed.
 */
#include "host/screen_monitor.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "host/app_exiting.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

// Xlib's macros (Success, None, ...) clash with names above; it comes last.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace murmurpad::host {
namespace {

namespace asio = boost::asio;

// What the observer holds on the main thread while it watches.
struct Observer {
  ScreenMonitorHooks hooks;
  GdkScreen* screen = nullptr;
  // Stays null on a display other than X11, which tells stop_observing that no filter was added.
  GdkWindow* root = nullptr;
  gulong monitors_handler = 0;
  gulong size_handler = 0;
  // Nonzero while a settle timer is pending; this is what merges a burst.
  guint settle_source = 0;
  Atom workarea = None;
};

// The mutex covers starting and stopping. `started` records that init got past the running check,
// and `observer` stays empty when the polling fallback is used.
struct MonitorSlot {
  std::mutex mutex;
  bool started = false;
  std::unique_ptr<Observer> observer;
};

MonitorSlot& monitor_slot() {
  static MonitorSlot slot;
  return slot;
}

std::atomic<bool> g_running{false};
// Atomic because the polling task reads it on the runtime's executor, without the slot's mutex.
std::atomic<bool> g_polling{false};

gboolean on_settled(gpointer data) {
  auto* observer = static_cast<Observer*>(data);
  // Cleared because returning G_SOURCE_REMOVE destroys the source. A stale id would make
  // note_change ignore later signals and stop_observing remove a source that is gone.
  observer->settle_source = 0;
  on_screen_parameters_changed(observer->hooks);
  return G_SOURCE_REMOVE;
}

// Every signal of a burst lands here; the first one starts the settle timer.
void note_change(Observer* observer) {
  // Later signals do not extend the wait. With signals at 0, 40 and 90 ms the first starts the
  // timer, the others return here, and one change is handled at about 150 ms; a signal at 200 ms
  // starts a new timer.
  if (observer->settle_source != 0) return;
  observer->settle_source =
      g_timeout_add(static_cast<guint>(kScreenChangeSettle.count()), on_settled, observer);
}

void on_screen_signal(GdkScreen*, gpointer data) {
  note_change(static_cast<Observer*>(data));
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* observer = static_cast<Observer*>(data);
  const auto* event = static_cast<const XEvent*>(native);
  // XEvent is a union, so the type is tested before the property fields are read.
  if (event->type == PropertyNotify && event->xproperty.atom == observer->workarea) {
    note_change(observer);
  }
  // The filter only looks on; GDK still processes the event.
  return GDK_FILTER_CONTINUE;
}

// Registers the observer; false when there is no X11 screen to watch.
bool start_observing(Observer& observer) {
  GdkDisplay* display = gdk_display_get_default();
  observer.screen = gdk_screen_get_default();
  // Leaves before anything is connected, so the caller can drop the observer without
  // stop_observing.
  if (display == nullptr || observer.screen == nullptr) return false;
  observer.monitors_handler = g_signal_connect(observer.screen, "monitors-changed",
                                               G_CALLBACK(on_screen_signal), &observer);
  observer.size_handler =
      g_signal_connect(observer.screen, "size-changed", G_CALLBACK(on_screen_signal), &observer);
  if (GDK_IS_X11_DISPLAY(display)) {
    observer.workarea = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    observer.root = gdk_screen_get_root_window(observer.screen);
    // Without the property bit the server does not report root property changes to this client.
    // The bit is added to the present mask, so events already selected keep coming.
    gdk_window_set_events(
        observer.root,
        static_cast<GdkEventMask>(gdk_window_get_events(observer.root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(observer.root, on_root_event, &observer);
  }
  return true;
}

void stop_observing(Observer& observer) {
  if (observer.root != nullptr) gdk_window_remove_filter(observer.root, on_root_event, &observer);
  if (observer.monitors_handler != 0) {
    g_signal_handler_disconnect(observer.screen, observer.monitors_handler);
  }
  if (observer.size_handler != 0)
    g_signal_handler_disconnect(observer.screen, observer.size_handler);
  // A pending timer also holds the observer's address and would otherwise fire after it is freed.
  if (observer.settle_source != 0) g_source_remove(observer.settle_source);
}

// Takes the hooks by value, since the detached coroutine can outlive the caller's object. It runs
// some time after being spawned, so the exit check is made again.
asio::awaitable<void> reset_bubble(ScreenMonitorHooks hooks) {
  if (app_exiting()) co_return;
  (void)co_await hooks.reset_bubble_position();
}

}  // namespace

nlohmann::ordered_json screen_change_payload(std::chrono::system_clock::time_point now) {
  // The cast drops the fraction: 12.9 seconds after the epoch becomes 12.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  nlohmann::ordered_json payload;
  payload["reason"] = "dock_or_display_changed";
  payload["timestamp"] = static_cast<std::int64_t>(seconds.count());
  return payload;
}

void on_screen_parameters_changed(const ScreenMonitorHooks& hooks) {
  if (app_exiting()) return;
  hooks.emit(screen_change_payload(std::chrono::system_clock::now()));
  // The timer callback cannot await, so the reset runs as a separate task on the runtime's
  // executor.
  runtime::spawn_detached(runtime::global().executor(), reset_bubble(hooks));
}

asio::awaitable<void> poll_screen_parameters(ScreenMonitorHooks hooks) {
  runtime::Clock& clock = hooks.clock != nullptr ? *hooks.clock : runtime::real_clock();
  const log::SpanRef span = log::make_span(log::Level::info, std::string(kScreenMonitorTarget),
                                           "screen_monitor.polling", {{"mode", "appkit_fallback"}});
  std::unique_ptr<platform::PlatformScreens> screens = platform::platform_factories().screens();
  // Unset until the first sample; a sample may itself hold no panel description.
  std::optional<std::optional<platform::DockInfo>> previous;
  // The sleep comes first: the sample at 2 seconds only sets the baseline, and the earliest
  // announcement is at 4 seconds.
  while (g_polling.load() && !app_exiting()) {
    co_await clock.sleep_for(kScreenPollInterval);
    std::optional<platform::MonitorDescription> monitor = hooks.bubble_monitor();
    // Skipping keeps the previous sample, so a change across the gap still counts: layout A, no
    // monitor, then layout B announces once, at B.
    if (!monitor) continue;
    std::optional<platform::DockInfo> current = screens->dock_info(*monitor);
    if (previous && *previous != current) {
      log::info(kScreenMonitorTarget, "🖥️ Screen parameters changed (polling detected)", {},
                span);
      // Exit can begin during the sleep, after the loop's own test, so it is checked before each
      // effect.
      if (!app_exiting()) hooks.emit(screen_change_payload(clock.system_now()));
      if (!app_exiting()) (void)co_await hooks.reset_bubble_position();
    }
    previous = current;
  }
}

void init_screen_monitor(ScreenMonitorHooks hooks) {
  MonitorSlot& slot = monitor_slot();
  std::lock_guard lock(slot.mutex);
  log::info(kScreenMonitorTarget, "🖥️ Initializing screen monitor");
  // The exchange sets the flag and reads the old value in one step, so a second call sees true and
  // returns.
  if (g_running.exchange(true)) {
    log::info(kScreenMonitorTarget, "⚠️ Screen monitor already running");
    return;
  }
  slot.started = true;
  g_polling.store(true);
  auto observer = std::make_unique<Observer>();
  // Copied, not moved, because the polling fallback below still needs the hooks.
  observer->hooks = hooks;
  if (!start_observing(*observer)) {
    log::info(kScreenMonitorTarget,
              "⚠️ [ScreenMonitor] no screen to observe; falling back to polling");
    runtime::spawn_detached(runtime::global().executor(), poll_screen_parameters(std::move(hooks)));
    return;
  }
  // Moving the pointer leaves the Observer at the same address, which the callbacks already hold.
  slot.observer = std::move(observer);
  log::info(kScreenMonitorTarget,
            "✅ [ScreenMonitor] Registered for screen parameter change notifications (GDK "
            "screen and work area)");
}

void stop_screen_monitor() {
  MonitorSlot& slot = monitor_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.started) return;
  g_running.store(false);
  g_polling.store(false);
  if (slot.observer) {
    stop_observing(*slot.observer);
    slot.observer.reset();
  }
}

}  // namespace murmurpad::host
