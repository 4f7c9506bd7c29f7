// A rectangle in points, as the platform services report windows and screen areas.
#pragma once

namespace murmurpad::platform {

struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  bool operator==(const Rect&) const = default;
};

}  // namespace murmurpad::platform
