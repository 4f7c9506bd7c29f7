/*
 * Finds the GDK monitor that a description means and turns its rectangles into screen metrics.
 * screen_metrics has matching_monitor run on the main thread and gets back a copy of three plain
 * rectangles, so no GdkMonitor pointer leaves that thread. The scale factor serves only the match;
 * the dock size, the work area and the bottom-edge test stay in GDK's unscaled coordinates.
 */
#include "platform/linux/desktop/gdk_screens.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/main_thread.hpp"

namespace murmurpad::platform::desktop {
namespace {

struct Frames {
  GdkRectangle geometry;
  GdkRectangle workarea;
  GdkRectangle primary;
};

std::int64_t scaled(double value, double scale, double low, double high) {
  const double product = std::round(value * scale);
  if (std::isnan(product)) return 0;
  return static_cast<std::int64_t>(std::clamp(product, low, high));
}

// On the main thread.
std::optional<Frames> matching_monitor(MonitorDescription monitor) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; its first monitor then takes that role.
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) {
    primary = gdk_display_get_monitor(display, 0);
  }
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* candidate = gdk_display_get_monitor(display, i);
    Frames frames{};
    gdk_monitor_get_geometry(candidate, &frames.geometry);
    const std::int64_t width = scaled(frames.geometry.width, monitor.scale_factor, 0.0,
                                      std::numeric_limits<std::uint32_t>::max());
    const std::int64_t x =
        scaled(frames.geometry.x, monitor.scale_factor, std::numeric_limits<std::int32_t>::min(),
               std::numeric_limits<std::int32_t>::max());
    // The pixel of slack absorbs the rounding of fractional scales: a width of 1707 at 1.5 is
    // 2560.5, rounded to 2561, and still matches 2560. The first match in GDK's order is taken.
    if (std::llabs(width - monitor.width) > 1 || std::llabs(x - monitor.x) > 1) continue;
    gdk_monitor_get_workarea(candidate, &frames.workarea);
    gdk_monitor_get_geometry(primary != nullptr ? primary : candidate, &frames.primary);
    return frames;
  }
  return std::nullopt;
}

// The edges are tested in the order bottom, left, right, and the first gap above one pixel gives
// side and thickness. A frame 1080 high and a work area 1032 high, both from y 0, leave 48 at the
// bottom.
DockInfo dock_of(const Frames& frames) {
  const GdkRectangle& frame = frames.geometry;
  const GdkRectangle& visible = frames.workarea;
  const double bottom =
      static_cast<double>(frame.y + frame.height) - static_cast<double>(visible.y + visible.height);
  const double left = static_cast<double>(visible.x - frame.x);
  const double right =
      static_cast<double>(frame.x + frame.width) - static_cast<double>(visible.x + visible.width);
  if (bottom > 1.0) return {DockPosition::Bottom, bottom};
  if (left > 1.0) return {DockPosition::Left, left};
  if (right > 1.0 && right > left) return {DockPosition::Right, right};
  return {DockPosition::Hidden, 0.0};
}

}  // namespace

ScreenMetrics GdkScreens::screen_metrics(const MonitorDescription& monitor) {
  ScreenMetrics metrics;
  metrics.effective_scale = monitor.scale_factor;
  metrics.reported_scale = monitor.scale_factor;
  auto frames = runtime::query_on_main<std::optional<Frames>>(
      [monitor] { return matching_monitor(monitor); }, std::chrono::milliseconds(2000));
  // The outer level tells whether the main thread answered, the inner one whether a monitor
  // matched. Without either, the metrics carry just the two scales.
  if (!frames || !*frames) return metrics;
  const Frames& found = **frames;
  metrics.dock = dock_of(found);
  metrics.work_area = Rect{.x = static_cast<double>(found.workarea.x),
                           .y = static_cast<double>(found.workarea.y),
                           .width = static_cast<double>(found.workarea.width),
                           .height = static_cast<double>(found.workarea.height)};
  // Whether its bottom edge lies on the primary monitor's bottom edge.
  metrics.at_zero_y =
      found.geometry.y + found.geometry.height == found.primary.y + found.primary.height;
  return metrics;
}

std::unique_ptr<PlatformScreens> create_gdk_screens() {
  return std::make_unique<GdkScreens>();
}

}  // namespace murmurpad::platform::desktop
