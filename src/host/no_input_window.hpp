// A window that never takes the keyboard focus says so in the ICCCM's terms: no input hint and
// no WM_TAKE_FOCUS protocol (the "No Input" model). GTK always offers WM_TAKE_FOCUS, which makes
// a window that refuses the focus "Globally Active": a compositor that hands the seat's keyboard
// to such a window (sway through XWayland) then sends the user's keys into a window that drops
// them.
#pragma once

#include <gtk/gtk.h>

namespace murmurpad::host {

// From the window's realization on: its protocols leave WM_TAKE_FOCUS out. Nothing on a display
// other than X11.
void offer_no_input(GtkWindow* window);

}  // namespace murmurpad::host
