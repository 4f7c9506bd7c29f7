// Where the bubble window stands: centred on the monitor the user works on, the bottom of its
// visible content a gap above the screen's bottom edge, or above a panel at the bottom. The
// rule is pure arithmetic on logical points; the monitor choice and the window's measured size
// are read by the caller.
#pragma once

#include <optional>

#include "platform/platform_screens.hpp"

namespace murmurpad::tray {

inline constexpr double kBubbleWidth = 320.0;
inline constexpr double kBubbleHeight = 170.0;

struct BubblePlacementInput {
  platform::MonitorDescription monitor;  // physical pixels and scale
  std::optional<platform::DockInfo> dock;
  double effective_scale = 1.0;
  std::optional<double> known_height;     // logical
  std::optional<double> measured_width;   // logical, from the window
  std::optional<double> measured_height;  // logical, from the window
};

struct BubblePoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const BubblePoint&) const = default;
};

// The window's top-left corner in logical points (whole numbers, halves away from zero), with
// the rule's log lines written on the way; the result is never clamped to the screen.
BubblePoint compute_bubble_position(const BubblePlacementInput& input);

}  // namespace murmurpad::tray
