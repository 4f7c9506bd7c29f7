/*
 * Rewrites an X11 window's protocol list without WM_TAKE_FOCUS, at once if the window is realized
 * and again after each later realization, which brings a new X window with GTK's list.
 */
#include "host/no_input_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace murmurpad::host {
namespace {

void drop_take_focus(GtkWidget* widget, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  const Window window = GDK_WINDOW_XID(gdk);
  const Atom take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return;
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i) {
    if (protocols[i] != take_focus) kept.push_back(protocols[i]);
  }
  if (protocols != nullptr) XFree(protocols);
  // Equal sizes mean the atom was not in the list, so the property needs no rewrite.
  if (kept.size() == static_cast<std::size_t>(count)) return;
  XSetWMProtocols(display, window, kept.data(), static_cast<int>(kept.size()));
}

}  // namespace

void offer_no_input(GtkWindow* window) {
  // Connected after GTK's own realize handler, which creates the GdkWindow that the callback looks
  // up.
  g_signal_connect_after(window, "realize", G_CALLBACK(drop_take_focus), nullptr);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) drop_take_focus(GTK_WIDGET(window), nullptr);
}

}  // namespace murmurpad::host
