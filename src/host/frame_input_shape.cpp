#include "host/frame_input_shape.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace murmurpad::host {
namespace {

// The child of the root window that holds `window` (the window itself when nothing frames it),
// or 0 when the window went away.
Window top_level_ancestor(Display* display, Window window) {
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

}  // namespace

void match_frame_input_shape(GtkWidget* window, bool pass_through) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk) || !gdk_window_is_visible(gdk)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  int event_base = 0;
  int error_base = 0;
  if (XShapeQueryExtension(display, &event_base, &error_base) == 0) return;
  const Window own = GDK_WINDOW_XID(gdk);
  // The window manager may take its frame away at any moment (the window is hidden again).
  gdk_x11_display_error_trap_push(gdk_display);
  const Window frame = top_level_ancestor(display, own);
  if (frame != 0 && frame != own) {
    if (pass_through) {
      XShapeCombineRectangles(display, frame, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else {
      XShapeCombineMask(display, frame, ShapeInput, 0, 0, None, ShapeSet);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

}  // namespace murmurpad::host
