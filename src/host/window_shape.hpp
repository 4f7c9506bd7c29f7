// A window whose page draws only part of it shows nothing else when it is cut to that part (an
// X bounding shape): its page needs no see-through pixels, which show black without a
// compositing manager and keep earlier frames with one. This cuts a window to one rounded
// rectangle.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace murmurpad::host {

// A rounded rectangle in the window's logical pixels.
struct VisibleArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int radius = 0;
};

// The rows of `area` as a region: each corner row is cut where the corner's circle ends. The
// caller destroys it.
cairo_region_t* rounded_region(const VisibleArea& area);

// Cuts `window` to `area`; without an area the window keeps its whole shape.
void shape_to_visible_area(GtkWidget* window, std::optional<VisibleArea> area);

}  // namespace murmurpad::host
