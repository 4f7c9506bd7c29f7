/*
 * Writes down where the bubble window stands and on which monitor, for reading in the logs,
 * without moving or changing anything. The window is looked up afresh on each call, so a bubble
 * that is gone yields a log line instead of a stale pointer. GDK's logical values are multiplied
 * by the scale factor to give device pixels.
 */
#include "tray/bubble_geometry.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/app_window.hpp"
#include "host/window_registry.hpp"
#include "log/file_only.hpp"
#include "log/log.hpp"
#include "tray/log_targets.hpp"

namespace murmurpad::tray {
namespace {

struct PhysicalPoint {
  int x = 0;
  int y = 0;
};

// Null when no bubble window is registered; callers have to check.
GtkWindow* bubble_gtk_window() {
  host::AppWindow* window = host::find_window("bubble");
  return window ? window->gtk_window() : nullptr;
}

// The window's top-left corner in device pixels: GDK's logical position times the scale.
std::optional<PhysicalPoint> outer_position(GtkWindow* window) {
  if (!window) return std::nullopt;
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  // The scale is a whole number: a window at (100, 50) with scale 2 is reported at (200, 100).
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return PhysicalPoint{x * scale, y * scale};
}

// Needs a non-null window. The GdkWindow exists once the widget is realized; before that there is
// no monitor to name.
GdkMonitor* current_monitor(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return nullptr;
  return gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
}

}  // namespace

void log_bubble_geometry(std::string_view tag) {
  GtkWindow* window = bubble_gtk_window();
  std::vector<std::string> parts;
  // The two parts are gathered independently, so a window without a known monitor still has its
  // position logged.
  if (std::optional<PhysicalPoint> outer = outer_position(window)) {
    parts.push_back(fmt::format("outer=({},{})px", outer->x, outer->y));
  }
  // Tests the window first because current_monitor does not accept null.
  if (GdkMonitor* monitor = window ? current_monitor(window) : nullptr) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK may not know the model and then returns null, which must not reach the formatter. The
    // string belongs to the monitor and is not freed here.
    const char* name = gdk_monitor_get_model(monitor);
    parts.push_back(fmt::format("monitor='{}' pos=({},{})px size={}x{}px scale={:.2f}×",
                                name ? name : "Unnamed", area.x * scale, area.y * scale,
                                area.width * scale, area.height * scale,
                                static_cast<double>(scale)));
  }
  const std::string head = "🧮 [Bubble-Release] " + std::string(tag) + ": ";
  log::log_file_only(parts.empty() ? head + "position unavailable"
                                   : head + fmt::format("{}", fmt::join(parts, " | ")));
}

// Silent when both the window and its monitor are found. A missing window ends the check early,
// since the monitor lookup needs one.
void log_bubble_monitor_after_move(std::string_view tag) {
  GtkWindow* window = bubble_gtk_window();
  if (!window) {
    log::warn(kBubbleCommandsTarget,
              "🧮 [Bubble] " + std::string(tag) +
                  ": Failed to read outer_position after move: Bubble window not found");
    return;
  }
  if (!current_monitor(window)) {
    log::warn(kBubbleCommandsTarget,
              "🖥️ [Bubble] " + std::string(tag) +
                  ": window.current_monitor() returned None (window off-screen?)");
  }
}

}  // namespace murmurpad::tray
