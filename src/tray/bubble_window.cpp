/*
 * Builds the bubble's GTK window at start-up, places and sizes it, and supplies the operations
 * through which DesktopBubble acts on it. Placement runs through resolve_bubble_position, shared
 * by creation, snapping, resizing and reset: it finds the active monitor, converts it to pixels
 * and hands it to compute_bubble_position. GTK may be touched on the main thread only, so the
 * operations post their work there, and snap and reset wait for the answer for a bounded time. The
 * window is looked up by its label whenever it is needed, so a destroyed one is found missing
 * rather than used.
 */
#include "tray/bubble_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "commands/front_end_events.hpp"
#include "host/app_window.hpp"
#include "host/event_names.hpp"
#include "host/window_registry.hpp"
#include "input/event_tap.hpp"
#include "log/file_only.hpp"
#include "log/log.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "sessions/recording_commands.hpp"
#include "tray/bubble_geometry.hpp"
#include "tray/bubble_opacity.hpp"
#include "tray/bubble_pointer_window.hpp"
#include "tray/log_targets.hpp"

namespace murmurpad::tray {
namespace {

// The key under which the window is created and found again; no window pointer is kept between
// calls.
constexpr std::string_view kLabel = "bubble";
// The corner radius of the page's bubble box.
constexpr int kBubbleCornerRadius = 18;
// A main thread that no longer runs its loop (the exit) must not hold a task forever.
constexpr auto kMainThreadBound = std::chrono::milliseconds(500);
// The largest signed 16-bit number, compared with pixels and not with logical points.
constexpr int kLargestWindowSide = 32767;

// Set while the window exists. Read without a trip to the main thread, which may be busy for
// longer than a show can wait (a page loading at start-up).
std::atomic<bool>& bubble_created() {
  static std::atomic<bool> created{false};
  return created;
}

// One monitor as GDK describes it: the rectangle is in logical units, and multiplying by the scale
// gives pixels. The pointer belongs to the display and is not released here.
struct Monitor {
  GdkMonitor* monitor = nullptr;
  GdkRectangle logical{};
  int scale = 1;
};

std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  // No display gives an empty list, which active_monitor turns into "none" and
  // resolve_bubble_position into an error.
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    Monitor m;
    m.monitor = gdk_display_get_monitor(display, i);
    gdk_monitor_get_geometry(m.monitor, &m.logical);
    m.scale = gdk_monitor_get_scale_factor(m.monitor);
    out.push_back(m);
  }
  return out;
}

const Monitor* containing(const std::vector<Monitor>& all, double x, double y) {
  for (const Monitor& m : all) {
    const GdkRectangle& r = m.logical;
    // Left and top edges belong to the monitor, right and bottom ones do not: with two monitors
    // 1920 wide side by side, x=1920 lies on the second only. The result points into the caller's
    // vector and must not outlive it.
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return &m;
  }
  return nullptr;
}

// The monitor of the front window's centre, else of the pointer, else the primary (or first).
std::optional<Monitor> active_monitor() {
  const std::vector<Monitor> all = monitors();
  if (all.empty()) return std::nullopt;
  // GDK on X11 uses one scale for all monitors, so the first one's serves to convert the front
  // window's bounds. At scale 2, a window at x=3840 and 800 wide has its centre at (3840 + 400) /
  // 2 = 2120.
  const int gdk_scale = all.front().scale;
  if (auto window = platform::platform_factories().active_window()) {
    if (std::optional<platform::WindowBounds> bounds = window->frontmost_window_bounds()) {
      // The window manager reports root pixels; monitors are in GDK's logical units.
      const double cx = (bounds->x + bounds->width * 0.5) / gdk_scale;
      const double cy = (bounds->y + bounds->height * 0.5) / gdk_scale;
      if (const Monitor* m = containing(all, cx, cy)) return *m;
      log::warn(kBubbleCommandsTarget,
                "🖥️ [Bubble] Active window center is not on any monitor?");
    }
  }
  // Reached when no front window is known or its centre lies off every monitor. The pointer
  // position is already in logical units and is not divided.
  GdkDisplay* display = gdk_display_get_default();
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    int x = 0;
    int y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    if (const Monitor* m = containing(all, x, y)) return *m;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
    // Looks the primary up in the list to return it together with its rectangle and scale.
    for (const Monitor& m : all) {
      if (m.monitor == primary) return m;
    }
  }
  return all.front();
}

// The window is not resizable by the user, so GTK sizes it to its page's request unless the
// window asks for its own: the size request is what it keeps.
void set_bubble_size(GtkWindow* window, double width, double height) {
  // GTK refuses to resize a window to zero, so each side is rounded and then held at 1 or more.
  const int logical_width = std::max(1, static_cast<int>(std::lround(width)));
  const int logical_height = std::max(1, static_cast<int>(std::lround(height)));
  gtk_widget_set_size_request(GTK_WIDGET(window), logical_width, logical_height);
  gtk_window_resize(window, logical_width, logical_height);
}

Result<> move_bubble(const BubblePoint& point) {
  host::AppWindow* window = host::find_window(kLabel);
  if (!window) return fail("Bubble window not found");
  // The cast cuts the fraction off, so 100.9 becomes 100; update_bubble_window_size casts the same
  // way, which keeps its two moves on the same spot.
  window->set_position(host::LogicalPosition{static_cast<int>(point.x), static_cast<int>(point.y)});
  return {};
}

// The page's rounded box, of the size it reported last, centred on the window's lower edge as the
// hover tracker takes it too.
std::optional<host::VisibleArea> bubble_content_area(host::LogicalSize inner) {
  // These are the bounds the tracker reads as well, so the visible shape and the hover area stay
  // together. In a window of 400 by 300, content of 320 by 100 lies at x = (400 - 320) / 2 = 40
  // and y = 300 - 100 = 200.
  const auto [width, height] = desktop_bubble()->content_bounds();
  // Limited to the window, so the offsets computed below cannot turn negative.
  const int shown_width = std::min(inner.width, static_cast<int>(std::lround(width)));
  const int shown_height = std::min(inner.height, static_cast<int>(std::lround(height)));
  // A page that measured nothing usable leaves the window whole rather than cut away.
  if (shown_width <= 0 || shown_height <= 0) return std::nullopt;
  return host::VisibleArea{.x = (inner.width - shown_width) / 2,
                           .y = inner.height - shown_height,
                           .width = shown_width,
                           .height = shown_height,
                           .radius = kBubbleCornerRadius};
}

// The page loads after the window exists: the opacity is set again once it has loaded, so the
// bubble is never left invisible.
void restore_opacity_on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal comes several times per load; a script run before the end would act on a page about
  // to be replaced.
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Acts only for the view that the current bubble window owns.
  if (host::AppWindow* window = host::find_window(kLabel); window && window->view() == view) {
    window->run_script(bubble_page_opacity_script(GTK_WIDGET(window->gtk_window())));
  }
}

// Connected to the screen rather than to the window, so it can arrive when no bubble exists; the
// lookup covers that.
void restore_opacity_on_compositing(GdkScreen*, gpointer) {
  if (host::AppWindow* window = host::find_window(kLabel)) {
    follow_bubble_compositing(GTK_WIDGET(window->gtk_window()));
    window->run_script(bubble_page_opacity_script(GTK_WIDGET(window->gtk_window())));
  }
}

// The window's place in pixels, for the log lines: GTK answers logical points, so 100 at scale 2
// is logged as 200.
std::optional<std::pair<int, int>> outer_position() {
  host::AppWindow* window = host::find_window(kLabel);
  if (!window) return std::nullopt;
  int x = 0;
  int y = 0;
  gtk_window_get_position(window->gtk_window(), &x, &y);
  return std::pair{x * window->scale_factor(), y * window->scale_factor()};
}

// Main thread: moves the window to the placement of the moment before a show.
Result<> snap_bubble_to_active_monitor() {
  log::info(kBubbleCommandsTarget,
            "📍 [SNAP] snap_bubble_to_active_monitor called with known_height=None");
  // No height is given, so the placement is worked out from the size the window has now.
  Result<BubblePoint> point = resolve_bubble_position(std::nullopt);
  if (!point) return fail(point.error());
  log::info(kBubbleCommandsTarget,
            fmt::format("📍 [SNAP] Resolved placement: x={:.1f}, y={:.1f}", point->x, point->y));
  if (auto before = outer_position()) {
    log::info(kBubbleCommandsTarget,
              fmt::format("📍 [SNAP] Window position BEFORE set_position: ({}, {})", before->first,
                          before->second));
  }
  log::info(kBubbleCommandsTarget,
            fmt::format("📍 [SNAP] Calling set_position(LogicalPosition({:.1f}, {:.1f}))", point->x,
                        point->y));
  if (Result<> moved = move_bubble(*point); !moved) {
    return fail("Failed to reposition bubble window: " + moved.error());
  }
  if (auto after = outer_position()) {
    log::info(kBubbleCommandsTarget,
              fmt::format("📍 [SNAP] Window position AFTER set_position: ({}, {})", after->first,
                          after->second));
  }
  log_bubble_monitor_after_move("Show (actual)");
  return {};
}

// The start-up flash may have made the bubble's process active; the window that was active
// before it is asked back, and only when the flash changed it.
void give_back_activation(std::optional<unsigned long> before) {
  if (!before) return;
  Result<std::optional<unsigned long>> after = platform::desktop::active_window_id();
  // Does nothing when the active window cannot be read or is still the one from before; asking
  // again could disturb a focus that is already right.
  if (!after || *after == before) return;
  if (Result<> activated = platform::desktop::activate_window(*before); activated) {
    log::info(kBubbleCommandsTarget,
              fmt::format("🔙 [FOCUS-RESTORE] Activated window 0x{:x}", *before));
  } else {
    log::warn(kBubbleCommandsTarget,
              fmt::format("⚠️ [FOCUS-RESTORE] Failed to activate window 0x{:x}: {}", *before,
                          activated.error()));
  }
}

std::optional<platform::FrontApp> front_app() {
  auto window = platform::platform_factories().active_window();
  return window ? window->frontmost_app_and_title() : std::nullopt;
}

// Show, hide and click-through report success as soon as they are posted; what fails later on the
// main thread reaches the log at most. Snapping waits, because the show that follows needs the
// window in its new place.
BubbleWindowOps window_ops() {
  return BubbleWindowOps{
      .exists = [] { return bubble_created().load(); },
      .show =
          [] {
            runtime::run_on_main([] { (void)host::show_window(kLabel); });
            return Result<>();
          },
      .keep_above =
          [] {
            runtime::run_on_main([] {
              if (host::AppWindow* window = host::find_window(kLabel)) {
                gtk_window_set_keep_above(window->gtk_window(), TRUE);
              }
            });
          },
      .hide =
          [] {
            runtime::run_on_main([] {
              // A hide posted before the window was destroyed may run after it; there is nothing
              // left to hide then.
              if (!host::find_window(kLabel)) return;
              if (Result<void> hidden = host::hide_window(kLabel); hidden) {
                log::info(kBubbleCommandsTarget, "✅ Floating bubble window hidden");
              } else {
                log::warn(kBubbleCommandsTarget,
                          "⚠️ Failed to hide bubble window: " + hidden.error());
              }
            });
            return Result<>();
          },
      .set_click_through =
          [](bool ignore) {
            runtime::run_on_main([ignore] {
              if (host::AppWindow* window = host::find_window(kLabel)) {
                window->set_click_through(ignore);
              }
            });
            return Result<>();
          },
      .snap_to_active_monitor =
          [] {
            // Two results are nested: the outer one tells whether the main thread answered within
            // the bound, the inner one whether the snap worked. Either error reaches the caller as
            // a plain failure.
            Result<Result<>> snapped =
                runtime::query_on_main<Result<>>(snap_bubble_to_active_monitor, kMainThreadBound);
            return snapped ? *snapped : fail(snapped.error());
          },
      .pointer_geometry = read_pointer_over_window,
      .log_geometry =
          [](std::string_view tag) {
            // The tag is copied into the task, since the view's text may be gone by the time the
            // main thread runs it.
            runtime::run_on_main([tag = std::string(tag)] { log_bubble_geometry(tag); });
          },
  };
}

}  // namespace

// Computes a place without moving anything. It reads GDK and the window directly, so it has to run
// on the main thread. A caller that has just changed the size passes the new height and width,
// because GTK may still answer the old ones.
Result<BubblePoint> resolve_bubble_position(std::optional<double> known_height,
                                            std::optional<double> known_width) {
  log::info(kBubbleCommandsTarget,
            "🧮 [RESOLVE] resolve_bubble_position called with known_height=" +
                (known_height ? fmt::format("Some({:.1f})", *known_height) : "None"));
  std::optional<Monitor> monitor = active_monitor();
  if (!monitor) return fail("No monitors detected");
  // The placement works from pixels: a monitor of 1920 by 1080 logical units at scale 2 is
  // described as 3840 by 2160, with its origin multiplied in the same way.
  const platform::MonitorDescription physical{
      monitor->logical.x * monitor->scale, monitor->logical.y * monitor->scale,
      static_cast<std::uint32_t>(monitor->logical.width * monitor->scale),
      static_cast<std::uint32_t>(monitor->logical.height * monitor->scale),
      static_cast<double>(monitor->scale)};
  // GDK may have no model name; the log line needs a fallback, as a null pointer cannot be
  // formatted.
  const char* model = gdk_monitor_get_model(monitor->monitor);
  log::info(kBubbleCommandsTarget,
            fmt::format("🧮 [RESOLVE] Active monitor: name='{}', size={}x{}, "
                        "position=({}, {})",
                        model ? model : "unknown", physical.width, physical.height, physical.x,
                        physical.y));
  platform::ScreenMetrics metrics;
  // Starting values for a desktop without a screens service: both scales are the monitor's own,
  // and the dock keeps its default.
  metrics.effective_scale = metrics.reported_scale = physical.scale_factor;
  if (auto screens = platform::platform_factories().screens()) {
    metrics = screens->screen_metrics(physical);
  }
  log::info(kBubbleCommandsTarget,
            fmt::format("🧮 [RESOLVE] Screen metrics: effective_scale={:.2f}, "
                        "reported_scale={:.2f}",
                        metrics.effective_scale, metrics.reported_scale));
  BubblePlacementInput input{physical, metrics.dock, metrics.effective_scale, known_height, {}, {}};
  // During creation there is no window yet, so both measured sizes stay empty and the placement
  // has to do without them.
  if (host::AppWindow* window = host::find_window(kLabel)) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->gtk_window(), &width, &height);
    // GTK answers the size in logical points; the log shows the pixels they cover.
    const int pixels = window->scale_factor();
    const auto log_read = [&](std::string_view side, int points) {
      log::info(
          kBubbleCommandsTarget,
          fmt::format("🧮 [RESOLVE] Reading actual {}: {}px / {:.2f} = {:.1f} logical", side,
                      points * pixels, static_cast<double>(pixels), static_cast<double>(points)));
    };
    if (!known_width) log_read("width", width);
    if (!known_height) log_read("height", height);
    // A known width replaces the measured one here, whereas a known height travels in its own
    // field beside the measured height.
    input.measured_width = known_width.value_or(width);
    input.measured_height = height;
  }
  return compute_bubble_position(input);
}

// Resizes the window and then places it anew, since its position depends on its size. It works on
// GTK directly, so it belongs on the main thread. A missing width means the default bubble width.
Result<> update_bubble_window_size(double height, std::optional<double> width, log::SpanRef span) {
  const double target_width = width.value_or(kBubbleWidth);
  host::AppWindow* window = host::find_window(kLabel);
  if (!window) {
    log::warn(kBubbleCommandsTarget,
              "🫧 update_bubble_window_size called but bubble window is missing", {}, span);
    return fail("Bubble window not found");
  }
  GtkWindow* gtk = window->gtk_window();
  const int scale = window->scale_factor();
  const auto log_inner = [&](std::string_view when) {
    int w = 0;
    int h = 0;
    gtk_window_get_size(gtk, &w, &h);
    log::info(kBubbleCommandsTarget,
              fmt::format("📐 [RESIZE] Window inner_size {}: {}x{}", when, w * scale, h * scale), {},
              span);
  };
  if (auto before = outer_position()) {
    log::info(
        kBubbleCommandsTarget,
        fmt::format("📐 [RESIZE] Window position BEFORE: ({}, {})", before->first, before->second),
        {}, span);
  }
  log_inner("BEFORE");
  log::info(kBubbleCommandsTarget, fmt::format("📐 [RESIZE] Window scale_factor: {}", scale), {},
            span);
  // A page that reports zero or a negative height still gets a window one point high.
  double target_height = std::max(height, 1.0);
  log::info(kBubbleCommandsTarget,
            fmt::format("📐 [RESIZE] target_height after max(height, 1.0): {}", target_height), {},
            span);
  // A window not yet realized has no GDK window and so no monitor to measure against; the height
  // then goes uncapped, except for the limit further down.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk));
  if (GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(
                                             gdk_window_get_display(gdk_window), gdk_window)
                                       : nullptr) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int monitor_scale = gdk_monitor_get_scale_factor(monitor);
    const int physical_height = area.height * monitor_scale;
    // The cap is nine tenths of the monitor's logical height. With 1080 points at scale 2: 2160
    // pixels / 2 * 0.9 = 972, so a request for 1000 becomes 972 and one for 900 stays.
    const double max_height = physical_height / static_cast<double>(monitor_scale) * 0.9;
    log::info(kBubbleCommandsTarget,
              fmt::format("📐 [RESIZE] Monitor: height={}px, scale={}, max_height={}",
                          physical_height, static_cast<double>(monitor_scale), max_height),
              {}, span);
    if (target_height > max_height) {
      log::info(
          kBubbleCommandsTarget,
          fmt::format("📐 [RESIZE] Clamping target_height from {} to {}", target_height, max_height),
          {}, span);
      target_height = max_height;
    }
  }
  log::info(kBubbleCommandsTarget,
            fmt::format("📐 [RESIZE] Calling set_size(LogicalSize({}, {})) (X11)", target_width,
                        target_height),
            {}, span);
  // X sizes are 16-bit: a larger window would wrap around or fail inside GDK.
  const double widest = std::max(target_width, target_height) * scale;
  // Checked before anything is changed, so a refused size leaves the window as it was. At scale 2,
  // a side of 16384 points makes 32768 pixels, one too many.
  if (widest > kLargestWindowSide) {
    return fail(
        fmt::format("Failed to resize bubble window: {}x{} points exceed the window "
                    "system's limit of {} pixels",
                    target_width, target_height, kLargestWindowSide));
  }
  // Sets GTK's own idea of the size first; without it, a later layout pass would undo the size
  // sent to the window system below.
  set_bubble_size(gtk, target_width, target_height);
  log_inner("AFTER set_size (X11)");
  // Passes the target size explicitly, because the resize just requested may not show in
  // gtk_window_get_size yet.
  Result<BubblePoint> point = resolve_bubble_position(target_height, target_width);
  if (!point) return fail(point.error());
  log::info(kBubbleCommandsTarget,
            fmt::format("📐 [RESIZE] Calling set_position({}, {}) (X11)", point->x, point->y), {},
            span);
  // GTK moves a shown window at once but resizes it later: the window manager would fit the new
  // place to the old size. Both go to the window system in one request.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk));
      native && gtk_widget_get_mapped(GTK_WIDGET(gtk))) {
    // Uses the same rounding as set_bubble_size and the same cast as move_bubble, so the direct
    // request and GTK's own agree to the point.
    gdk_window_move_resize(native, static_cast<int>(point->x), static_cast<int>(point->y),
                           std::max(1, static_cast<int>(std::lround(target_width))),
                           std::max(1, static_cast<int>(std::lround(target_height))));
  }
  // Runs for a mapped window too, after the combined request; for a hidden one it is the only move
  // made.
  if (Result<> moved = move_bubble(*point); !moved) {
    return fail("Failed to reposition bubble window: " + moved.error());
  }
  if (auto after = outer_position()) {
    log::info(kBubbleCommandsTarget,
              fmt::format("📐 [RESIZE] Window position AFTER set_position (X11): ({}, {})",
                          after->first, after->second),
              {}, span);
  }
  log_inner("AFTER set_position (X11)");
  return {};
}

// Puts the bubble back at its computed place, keeping its current size. The body runs on the main
// thread while the caller waits, at most for kMainThreadBound.
Result<> reset_bubble_position() {
  Result<Result<>> moved = runtime::query_on_main<Result<>>(
      []() -> Result<> {
        if (!host::find_window(kLabel)) {
          log::error(kBubbleCommandsTarget,
                     "❌ [RESET] Bubble window not found while attempting reset");
          return fail("Bubble window not found - cannot reset position");
        }
        Result<BubblePoint> point = resolve_bubble_position(std::nullopt);
        if (!point) return fail(point.error());
        if (Result<> set = move_bubble(*point); !set) {
          return fail("Failed to reset bubble window position: " + set.error());
        }
        log_bubble_monitor_after_move("Reset (actual)");
        log_bubble_geometry("Reset (release)");
        log::info(kBubbleCommandsTarget,
                  fmt::format("🫧 [RESET] Floating bubble window repositioned to "
                              "logical=({:.1f}, {:.1f})",
                              point->x, point->y));
        return {};
      },
      kMainThreadBound);
  // This error means that the main thread gave no answer; what went wrong inside the move comes
  // with the value returned below.
  if (!moved) return fail(moved.error());
  return *moved;
}

void refresh_bubble_shape() {
  // Before the main thread is installed there is nowhere to post to, so the request is dropped.
  // The shape comes from bubble_content_area, which reads the bounds stored last: store new bounds
  // before calling this.
  if (!runtime::main_thread_installed()) return;
  runtime::run_on_main([] {
    if (host::AppWindow* window = host::find_window(kLabel)) window->refresh_visible_area();
  });
}

void set_bubble_opacity(double opacity, std::chrono::milliseconds over) {
  // Dropped without a main thread, like a shape refresh; otherwise opacity and duration are copied
  // into the task, and a missing window is ignored.
  if (!runtime::main_thread_installed()) return;
  runtime::run_on_main([opacity, over] {
    if (host::AppWindow* window = host::find_window(kLabel)) {
      show_bubble_at_opacity(GTK_WIDGET(window->gtk_window()), opacity, over);
    }
  });
}

// Creates the window once, connects its signals, then maps it for a moment while transparent, so
// that any focus it takes is taken now and can be given back. It calls GTK and sleeps in place, so
// it runs on the main thread and holds that up for the flash.
Result<> create_bubble_window() {
  log::info(kBubbleCommandsTarget, "🫧 [STARTUP] Creating bubble window...");
  log::info(kBubbleCommandsTarget, "🫧 Creating bubble window at startup");
  const std::optional<platform::FrontApp> before = front_app();
  if (before) {
    log::info(kBubbleCommandsTarget, "🎯 [STARTUP] BEFORE bubble creation - Frontmost app: '" +
                                         before->app_name + "', window: '" + before->window_title +
                                         "'");
  }
  // A second call finds the window and returns success before anything is connected, so no handler
  // is attached twice to a living window.
  if (host::find_window(kLabel)) {
    bubble_created().store(true);
    return {};
  }
  // Read before the window exists; after the flash it could already name the bubble itself.
  Result<std::optional<unsigned long>> active_before = platform::desktop::active_window_id();
  Result<BubblePoint> point = resolve_bubble_position(std::nullopt);
  if (!point) return fail(point.error());
  host::WindowOptions options;
  options.label = std::string(kLabel);
  options.page = "/bubble";
  options.title = "Murmurpad - Recording";
  options.size = {static_cast<int>(kBubbleWidth), static_cast<int>(kBubbleHeight)};
  options.position = host::LogicalPosition{static_cast<int>(point->x), static_cast<int>(point->y)};
  // Created hidden: the flash below maps it, and later shows go through the window operations.
  options.visible = false;
  options.resizable = false;
  options.decorated = false;
  options.transparent = true;
  options.always_on_top = true;
  options.all_workspaces = true;
  options.skip_taskbar = true;
  options.floating = true;
  // The bubble must not take the keyboard from the application being dictated into, so it neither
  // accepts focus nor asks for it when mapped.
  options.focusable = false;
  options.focus_on_map = false;
  // Clicks pass through to what lies beneath until show_clickable_bubble turns this off; each hide
  // turns it on again.
  options.click_through = true;
  options.load_after_main_page = true;
  Result<host::AppWindow*> created = host::create_window(options);
  if (!created) return fail("Failed to create bubble window: " + created.error());
  host::AppWindow* window = *created;
  bubble_created().store(true);
  // Once the window is destroyed, exists() answers false, and a show fails at once instead of
  // posting work for nothing.
  g_signal_connect(window->gtk_window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { bubble_created().store(false); }),
                   nullptr);
  // The pointer tracker needs a realized window, so it is told at each realize and, through the
  // handler below, at each unrealize.
  g_signal_connect(window->gtk_window(), "realize",
                   G_CALLBACK(+[](GtkWidget* widget, gpointer) { track_pointer_window(widget); }),
                   nullptr);
  g_signal_connect(window->gtk_window(), "unrealize",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { forget_pointer_window(); }), nullptr);
  // The window is registered at its current scale, so a change of scale has to register it again
  // or the tracker would convert with the old one.
  g_signal_connect(
      window->gtk_window(), "notify::scale-factor",
      G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer) { track_pointer_window(widget); }),
      nullptr);
  // Creation may have realized the window before the handler was connected; that signal is past,
  // so the registration is made by hand.
  if (gtk_widget_get_realized(GTK_WIDGET(window->gtk_window()))) {
    track_pointer_window(GTK_WIDGET(window->gtk_window()));
  }
  set_bubble_size(window->gtk_window(), kBubbleWidth, kBubbleHeight);
  follow_bubble_compositing(GTK_WIDGET(window->gtk_window()));
  // From here on the window asks bubble_content_area for its visible shape, which also constructs
  // the shared DesktopBubble if nothing has yet.
  window->set_visible_area(bubble_content_area);
  g_signal_connect(window->view(), "load-changed", G_CALLBACK(restore_opacity_on_load), nullptr);
  // The screen outlives the window, so this handler stays connected after the window is gone and
  // finds its target by label.
  g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window->gtk_window())), "composited-changed",
                   G_CALLBACK(restore_opacity_on_compositing), nullptr);
  log_bubble_monitor_after_move("Startup (post-build)");
  log_bubble_geometry("Startup (post-build)");

  log::info(kBubbleCommandsTarget, "🎭 [STARTUP] Setting window to fully transparent (opacity=0)");
  // Has to come before the window is mapped, or the bubble would be seen flashing at start-up.
  window->run_script("document.body.style.opacity = '0'");
  log::info(kBubbleCommandsTarget,
            "👁️ [STARTUP] Showing window (fully transparent) to consume focus steal...");
  // Mapped without AppWindow::show, which would load the page that waits for the main page.
  gtk_widget_show(GTK_WIDGET(window->gtk_window()));
  // Blocks the main thread on purpose: the window stays mapped long enough for the window manager
  // to react, and no other main-thread task runs in between.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  log::info(kBubbleCommandsTarget, "🙈 [STARTUP] Hiding window immediately...");
  window->hide();
  if (const std::optional<platform::FrontApp> after = front_app()) {
    log::info(kBubbleCommandsTarget, "🎯 [STARTUP] AFTER bubble hide - Frontmost app: '" +
                                         after->app_name + "', window: '" + after->window_title +
                                         "'");
  }
  // Makes the page visible again for the first real show. The result arrives later through the
  // callback and is only logged.
  window->run_script(
      bubble_page_opacity_script(GTK_WIDGET(window->gtk_window())), [](Result<std::string> done) {
        if (done) {
          log::info(kBubbleCommandsTarget,
                    "✅ [STARTUP] Restored bubble opacity to 0.8 after focus consumption");
        } else {
          log::warn(kBubbleCommandsTarget,
                    "⚠️ [STARTUP] Failed to restore bubble opacity to 0.8: " + done.error());
        }
      });
  log::info(kBubbleCommandsTarget,
            fmt::format("✅ [STARTUP] Bubble window created, focus steal consumed and "
                        "restored at ({}, {})",
                        point->x, point->y));
  // Comes after the hide, so the bubble cannot take the activation back. A failed reading is
  // folded into "none", and then nothing is activated.
  give_back_activation(active_before.value_or(std::nullopt));
  return {};
}

// The one bubble of the process, built on the first call; the language lets a single thread
// construct it while others wait. It is shared, as the tracker needs for shared_from_this, and the
// static keeps it until exit.
std::shared_ptr<DesktopBubble> desktop_bubble() {
  static const std::shared_ptr<DesktopBubble> bubble =
      std::make_shared<DesktopBubble>(BubbleOptions{
          .clock = &runtime::real_clock(),
          .executor = runtime::global().executor(),
          .window = window_ops(),
          .emit = [](std::string_view name, const nlohmann::ordered_json& payload) -> Result<> {
            // The only failure an emission can report: a name that passes is handed on, and
            // emit_event gives nothing back to check.
            if (!host::is_valid_event_name(name)) return fail("invalid event name");
            commands::emit_event(name, payload);
            return {};
          },
          .audio_recording = [] { return sessions::capture_flag(); },
          .frontmost_app = front_app,
          .disable_enter_interception = input::disable_enter_interception,
          .register_escape_shortcut = sessions::register_escape_shortcut});
  return bubble;
}

}  // namespace murmurpad::tray
