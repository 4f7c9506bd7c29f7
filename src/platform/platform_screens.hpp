// PlatformScreens: where the desktop's panel (the "Dock") sits on a monitor, and what the screen
// reports beside it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/rect.hpp"

namespace murmurpad::platform {

// A monitor as the window shell reports it, in physical pixels.
struct MonitorDescription {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
};

// The edge the Dock occupies; the values are the codes the screen query has always reported.
enum class DockPosition : std::uint8_t {
  Bottom = 0,
  Left = 1,
  Right = 2,
  Hidden = 3,  // no Dock on that screen, or it hides itself
};

struct DockInfo {
  DockPosition position = DockPosition::Hidden;
  double size = 0.0;  // thickness in points; 0 when hidden

  bool operator==(const DockInfo&) const = default;
};

// What the query answers for one monitor.
struct ScreenMetrics {
  // Absent when no screen matches the monitor (the Dock's position is unknown).
  std::optional<DockInfo> dock;
  double effective_scale = 1.0;  // the monitor's scale factor
  double reported_scale = 1.0;   // the same
  // The part of the screen that windows may use, where the platform tells it.
  std::optional<Rect> work_area;
  // Whether the matching screen's frame starts at y 0; absent when no screen matches.
  std::optional<bool> at_zero_y;
};

class PlatformScreens {
 public:
  virtual ~PlatformScreens() = default;

  // Never fails: a monitor that matches no screen gives metrics without a Dock.
  virtual ScreenMetrics screen_metrics(const MonitorDescription& monitor) = 0;
  // Has no effect on the platforms so far.
  virtual void screens_hook() = 0;

  // The Dock part of screen_metrics(), which is all the screen monitor needs.
  std::optional<DockInfo> dock_info(const MonitorDescription& monitor) {
    return screen_metrics(monitor).dock;
  }
};

}  // namespace murmurpad::platform
