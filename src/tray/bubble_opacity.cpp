/*
 * Fades the bubble window between opacities in step with its frame clock. The state of a fade
 * hangs on the window itself, so a new request finds the running one, stops it and carries on from
 * the opacity reached. The last opacity the page sent is kept as well, so that it can be applied
 * again when compositing changes.
 */
#include "tray/bubble_opacity.hpp"

#include <algorithm>

namespace murmurpad::tray {
namespace {

constexpr char kFadeKey[] = "murmurpad-bubble-fade";
// The share of the page's opacity that the window shows over the desktop.
constexpr double kBubbleSeeThrough = 0.8;

// The window's way from one opacity to the next, in frame-clock microseconds.
struct Fade {
  double page = 0;  // the page's opacity last sent
  double from = 0;
  double to = 0;
  gint64 start = 0;  // 0 until the first frame of the change
  gint64 length = 0;
  // The id of the running frame callback, 0 when there is none.
  guint tick = 0;
};

// Created on first use and owned by the window, which deletes it through the destroy function. The
// frame callback can therefore hold a bare pointer to it.
Fade& fade_of(GtkWidget* window) {
  auto* fade = static_cast<Fade*>(g_object_get_data(G_OBJECT(window), kFadeKey));
  if (fade == nullptr) {
    fade = new Fade;
    g_object_set_data_full(G_OBJECT(window), kFadeKey, fade,
                           [](gpointer data) { delete static_cast<Fade*>(data); });
  }
  return *fade;
}

bool composited(GtkWidget* window) {
  return gdk_screen_is_composited(gtk_widget_get_screen(window)) != FALSE;
}

// With a compositor a page opacity of 0.5 gives 0.4 and 1 gives 0.8; without one the result is 1,
// even for 0.
double window_opacity(GtkWidget* window, double page_opacity) {
  return composited(window) ? kBubbleSeeThrough * std::clamp(page_opacity, 0.0, 1.0) : 1.0;
}

// Moves linearly, with time counted from the first frame: from 0 to 0.8 over 200 ms, a frame 50 ms
// in shows 0.2. The length must be above zero, which the caller ensures.
gboolean step(GtkWidget* window, GdkFrameClock* clock, gpointer data) {
  Fade& fade = *static_cast<Fade*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (fade.start == 0) fade.start = now;
  const double done = std::clamp(
      static_cast<double>(now - fade.start) / static_cast<double>(fade.length), 0.0, 1.0);
  gtk_widget_set_opacity(window, fade.from + (fade.to - fade.from) * done);
  if (done < 1.0) return G_SOURCE_CONTINUE;
  // GTK drops the callback on this return, so the id is cleared for stop not to remove it a second
  // time.
  fade.tick = 0;
  return G_SOURCE_REMOVE;
}

void stop(GtkWidget* window, Fade& fade) {
  if (fade.tick == 0) return;
  gtk_widget_remove_tick_callback(window, fade.tick);
  fade.tick = 0;
}

}  // namespace

void show_bubble_at_opacity(GtkWidget* window, double page_opacity,
                            std::chrono::milliseconds over) {
  Fade& fade = fade_of(window);
  stop(window, fade);
  fade.page = page_opacity;
  // Read after the old fade is stopped, so that a fade interrupted at 0.4 goes on from 0.4 without
  // a jump.
  fade.from = gtk_widget_get_opacity(window);
  fade.to = window_opacity(window, page_opacity);
  // An unmapped window draws no frames to step through.
  if (over.count() <= 0 || fade.from == fade.to || gtk_widget_get_mapped(window) == FALSE) {
    gtk_widget_set_opacity(window, fade.to);
    return;
  }
  fade.start = 0;
  fade.length = std::chrono::duration_cast<std::chrono::microseconds>(over).count();
  fade.tick = gtk_widget_add_tick_callback(window, step, &fade, nullptr);
}

// Cuts a running fade short and goes straight to its end value.
void follow_bubble_compositing(GtkWidget* window) {
  show_bubble_at_opacity(window, fade_of(window).page, std::chrono::milliseconds{0});
}

std::string bubble_page_opacity_script(GtkWidget* window) {
  // With its second argument, toggle sets or clears the class instead of flipping it, so running
  // the script twice changes nothing.
  return std::string(
             "document.body.style.opacity = '1'; "
             "document.documentElement.classList.toggle('see-through-window', ") +
         (composited(window) ? "true" : "false") + ")";
}

}  // namespace murmurpad::tray
