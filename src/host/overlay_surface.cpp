#include "host/overlay_surface.hpp"

#include <gtk-layer-shell/gtk-layer-shell.h>

namespace murmurpad::host {

bool make_overlay_surface(GtkWindow* window) {
  // Asks the display that GTK opened: false on X11, and where the compositor lacks the protocol.
  if (gtk_layer_is_supported() == FALSE) return false;
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "murmurpad");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  return true;
}

void place_overlay_surface(GtkWindow* window, int x, int y) {
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, x);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, y);
}

}  // namespace murmurpad::host
