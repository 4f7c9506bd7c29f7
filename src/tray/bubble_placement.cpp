/*
 * Computes the bubble's top-left corner from a monitor, an optional dock and whatever sizes are
 * known. Physical values are first brought to logical points, then a gap above the bottom edge is
 * chosen, and the corner follows from that edge and the window's size. Results depend on the input
 * alone; the sole side effect is logging. A position off the monitor is warned about and still
 * returned.
 */
#include "tray/bubble_placement.hpp"

#include <fmt/format.h>

#include <cmath>

#include "log/log.hpp"
#include "tray/log_targets.hpp"

namespace murmurpad::tray {
namespace {

// How far the window reaches below its visible content; the gap is measured to the content, so the
// window's own edge lies this much lower.
constexpr double kWindowBelowContent = 10.0;

std::string option_text(const std::optional<double>& value) {
  return value ? fmt::format("Some({:.1f})", *value) : "None";
}

}  // namespace

// On a 1920x1080 monitor at the origin, scale 1, with no dock and default sizes: the gap is 32,
// the content ends at 1048, the window at 1058, so y is 888 and x is 800. A dock of 48 at the
// bottom makes the gap 80 and y 840.
BubblePoint compute_bubble_position(const BubblePlacementInput& input) {
  const double scale = input.effective_scale;
  const double width = input.measured_width.value_or(kBubbleWidth);
  // A known height wins over the measured one, and 170 is the last resort. The width has no known
  // value, just the measured one or 320.
  const std::optional<double> height_option =
      input.known_height ? input.known_height : input.measured_height;
  const double bubble_height = height_option.value_or(kBubbleHeight);
  log::info(kBubbleCommandsTarget,
            fmt::format("🧮 [RESOLVE] Using bubble dimensions: {:.1f}x{:.1f}px "
                        "(known_height={}, actual=({}, {}), default={}x{})",
                        width, bubble_height, option_text(input.known_height),
                        option_text(input.measured_width), option_text(height_option),
                        static_cast<int>(kBubbleWidth), static_cast<int>(kBubbleHeight)));

  // The origin is divided as well as the size: at scale 2, a monitor of 3840x2160 at x 3840
  // becomes 1920x1080 at x 1920. The scale must not be zero.
  const double mon_x = input.monitor.x / scale;
  const double mon_y = input.monitor.y / scale;
  const double mon_w = input.monitor.width / scale;
  const double mon_h = input.monitor.height / scale;
  log::info(kBubbleCommandsTarget,
            fmt::format("📏 [CALC] Monitor logical: size={:.1f}x{:.1f}, position=({:.1f}, {:.1f}), "
                        "scale={:.2f}",
                        mon_w, mon_h, mon_x, mon_y, scale));
  const double default_gap = std::round(mon_h * 0.03);
  log::info(kBubbleCommandsTarget,
            fmt::format("📏 [CALC] bubble_height={:.1f} (from actual_window_height={}), "
                        "default_gap={:.1f} (3% of {:.1f})",
                        bubble_height, option_text(height_option), default_gap, mon_h));
  double gap = default_gap;
  // A dock at another edge does not lift the bubble; it is treated like no dock at all, apart from
  // the log line.
  if (!input.dock) {
    log::info(
        kBubbleCommandsTarget,
        fmt::format("📏 [CALC] No dock/work_area info, using default_gap={:.1f}", default_gap));
  } else if (input.dock->position == platform::DockPosition::Bottom) {
    // The dock's size is used as logical points and, unlike the monitor's values, is not divided
    // by the scale.
    gap = input.dock->size + default_gap;
    log::info(kBubbleCommandsTarget,
              fmt::format("📏 [CALC] Dock at bottom: dock_size={:.1f}px + buffer={:.1f}px "
                          "= {:.1f}px",
                          input.dock->size, default_gap, gap));
  } else {
    log::info(kBubbleCommandsTarget,
              fmt::format("📏 [CALC] Dock not at bottom, using default_gap={:.1f}", default_gap));
  }

  const double monitor_bottom = mon_y + mon_h;
  const double visible_content_bottom = monitor_bottom - gap;
  const double window_bottom = visible_content_bottom + kWindowBelowContent;
  // The bottom edge is fixed and the height is taken off it, so a taller bubble grows upwards.
  const double y = std::round(window_bottom - bubble_height);
  const double x = std::round(mon_x + (mon_w - width) * 0.5);
  log::info(kBubbleCommandsTarget,
            fmt::format("📏 [CALC] bubble_width={:.1f} (from actual_window_width={})", width,
                        option_text(input.measured_width)));
  log::info(kBubbleCommandsTarget,
            fmt::format("📏 [CALC] Final: visible_content_bottom={:.1f}, "
                        "window_bottom={:.1f} (+=10), y={:.1f} (-bubble_height={:.1f}), "
                        "x={:.1f}",
                        visible_content_bottom, window_bottom, y, bubble_height, x));
  // Happens when the gap is smaller than the 10 points below the content: a monitor 300 high has a
  // gap of 9, so the window ends at 301, 1 too low.
  if (y + bubble_height > monitor_bottom) {
    log::warn(kBubbleCommandsTarget,
              fmt::format("⚠️ [CALC] BUBBLE EXTENDS BELOW SCREEN! bubble_bottom={:.1f} > "
                          "screen_bottom={:.1f}, overflow={:.1f}px",
                          y + bubble_height, monitor_bottom, y + bubble_height - monitor_bottom));
  }
  // Happens when the bubble is taller than the room above its bottom edge: in the 1080 example, a
  // height of 1100 gives y = -42.
  if (y < mon_y) {
    log::warn(kBubbleCommandsTarget,
              fmt::format("⚠️ [CALC] BUBBLE TOP ABOVE SCREEN! y={:.1f} < monitor_top={:.1f}", y,
                          mon_y));
  }
  log::info(kBubbleCommandsTarget,
            fmt::format("🧮 [RESOLVE] Calculated position: x={:.1f}, y={:.1f}", x, y));
  return BubblePoint{x, y};
}

}  // namespace murmurpad::tray
