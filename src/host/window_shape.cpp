/*
 * Builds a rounded rectangle as a cairo region, one line of pixels per row, and applies it as a
 * GTK window's shape.
 */
#include "host/window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace murmurpad::host {

cairo_region_t* rounded_region(const VisibleArea& area) {
  cairo_region_t* region = cairo_region_create();
  // Leaves early with an empty region; the limit for the radius below would otherwise go negative.
  if (area.width <= 0 || area.height <= 0) return region;
  const int radius = std::clamp(area.radius, 0, std::min(area.width, area.height) / 2);
  for (int row = 0; row < area.height; ++row) {
    // The distance of the row's middle from the corner circle's centre, above or below it.
    const int from_edge = std::min(row, area.height - 1 - row);
    int inset = 0;
    if (from_edge < radius) {
      const double dy = radius - (from_edge + 0.5);
      // With radius 4, row 0 has dy = 3.5 and an inset of 4 - 1.94, rounded to 2; row 1 gets 1 and
      // row 2 gets 0. The bottom rows mirror them.
      inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    }
    const cairo_rectangle_int_t line{area.x + inset, area.y + row, area.width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &line);
  }
  return region;
}

void shape_to_visible_area(GtkWidget* window, std::optional<VisibleArea> area) {
  if (!area) {
    gtk_widget_shape_combine_region(window, nullptr);
    return;
  }
  cairo_region_t* region = rounded_region(*area);
  gtk_widget_shape_combine_region(window, region);
  // GTK keeps its own copy of the shape, so the region is released here.
  cairo_region_destroy(region);
}

}  // namespace murmurpad::host
