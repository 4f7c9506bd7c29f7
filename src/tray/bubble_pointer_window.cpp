/*
 * Tells where the pointer is relative to the bubble window without touching GTK at reading time.
 * Tracking publishes the window's X11 id and scale in atomics, and the reader queries X11 with
 * them and converts the answer to logical units. Until a window is tracked, or after it is
 * forgotten, there is no reading.
 */
#include "tray/bubble_pointer_window.hpp"

#include <algorithm>
#include <atomic>

#include "platform/linux/x11/x11_pointer_query.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the project's headers.
#include <gdk/gdkx.h>

namespace murmurpad::tray {
namespace {

struct FollowedWindow {
  std::atomic<unsigned long> xid{0};  // 0: none
  std::atomic<int> scale{1};
};

FollowedWindow& followed_window() {
  static FollowedWindow window;
  return window;
}

}  // namespace

// A window that is not realized, or not an X11 one, is stored as 0 and so reads as none. The scale
// is at least 1 because the reader divides by it, and is stored first so that a reader who sees
// the new id does not use an older scale.
void track_pointer_window(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  followed_window().scale.store(std::max(1, gtk_widget_get_scale_factor(window)));
  followed_window().xid.store(native && GDK_IS_X11_WINDOW(native) ? gdk_x11_window_get_xid(native)
                                                                  : 0);
}

void forget_pointer_window() {
  followed_window().xid.store(0);
}

std::optional<PointerGeometry> read_pointer_over_window() {
  // Created on the first call and never deleted, so no destructor runs for it at process exit.
  static platform::x11::X11PointerQuery* const query = new platform::x11::X11PointerQuery();
  const unsigned long window = followed_window().xid.load();
  if (window == 0) return std::nullopt;
  const std::optional<platform::x11::PointerOverWindow> read = query->read(window);
  if (!read) return std::nullopt;
  // Held as a double so that halves survive: a device x of 301 at scale 2 gives 150.5.
  const double scale = followed_window().scale.load();
  return PointerGeometry{.pointer_x = read->pointer_x / scale,
                         .pointer_y = read->pointer_y / scale,
                         .window = LogicalRect{.x = read->window_x / scale,
                                               .y = read->window_y / scale,
                                               .width = read->window_width / scale,
                                               .height = read->window_height / scale}};
}

}  // namespace murmurpad::tray
