// A reparenting window manager puts a frame window of its own around each window it manages, and
// the pointer meets that frame before the window inside: an empty input shape on our window alone
// lets no click through to what lies beneath. This gives the frame the input shape of the window.
#pragma once

#include <gtk/gtk.h>

namespace murmurpad::host {

// On X11, when the mapped `window` stands inside a frame of the window manager: the frame takes
// no pointer input when `pass_through`, else it gets its default shape back. Elsewhere, or while
// the window is not mapped, it does nothing.
void match_frame_input_shape(GtkWidget* window, bool pass_through);

}  // namespace murmurpad::host
