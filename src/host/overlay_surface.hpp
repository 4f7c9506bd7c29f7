// A small window that floats over the others as a layer surface of a Wayland compositor
// (gtk-layer-shell): on the overlay layer, never given the keyboard, placed by its margins from
// the output's top left corner. A compositor tiles, centres and focuses ordinary windows as it
// likes; a layer surface stays where it is put and leaves the focus where it was.
#pragma once

#include <gtk/gtk.h>

namespace murmurpad::host {

// Makes `window` (not realized yet) an overlay surface; false, with nothing changed, on a display
// that is not Wayland or whose compositor offers no layer shell.
bool make_overlay_surface(GtkWindow* window);
// Places an overlay surface with its top left corner at x, y (logical pixels).
void place_overlay_surface(GtkWindow* window, int x, int y);

}  // namespace murmurpad::host
