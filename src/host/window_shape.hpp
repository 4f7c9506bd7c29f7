// Without a compositing manager the X server draws a transparent window's see-through pixels as
// they are stored, black; only a window cut to what its page draws (an X bounding shape) shows
// nothing else. This cuts a window to one rounded rectangle while its screen is not composited.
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

// Cuts `window` to `area` when its screen is not composited; with a compositor, or without an
// area, the window keeps its whole shape.
void shape_to_visible_area(GtkWidget* window, std::optional<VisibleArea> area);

}  // namespace murmurpad::host
