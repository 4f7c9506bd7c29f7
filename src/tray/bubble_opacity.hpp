// How see-through the bubble shows. Its page decides how opaque the pill is (nothing while its box
// is hidden or fading out, else the hover's or the theme's opacity) and sends it with the command
// `set_bubble_opacity`. With a compositing manager the window takes 0.8 of that opacity (the
// bubble is a little see-through over the desktop) and the page draws its pill whole (its root then
// has the class "see-through-window"): a web view that draws itself see-through keeps the pixels of
// its earlier frames on a composited screen. Without a compositor nothing shows through: the window
// stays opaque and the page draws its opacity itself, over the window's black.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <string>

namespace murmurpad::tray {

// Main thread: the window takes the opacity for `page_opacity` (0 to 1), in steps over `over`
// while it is shown. Before the page's first one the window shows nothing of it.
void show_bubble_at_opacity(GtkWidget* window, double page_opacity, std::chrono::milliseconds over);

// Main thread: the window's opacity for the page's last one, at once, as the screen's
// compositing now allows; for a compositor that starts or stops.
void follow_bubble_compositing(GtkWidget* window);

// The page script that tells the page whether the window shows its opacity now.
std::string bubble_page_opacity_script(GtkWidget* window);

}  // namespace murmurpad::tray
