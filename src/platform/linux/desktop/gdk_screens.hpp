// PlatformScreens from GDK: the monitor whose geometry matches the description (within a pixel,
// after scaling) and the panel ("Dock") found by comparing its geometry with its work area. A
// panel at the top stands where the menu bar does and does not count. GDK is asked on the main
// thread; without a display, or when the main thread does not answer within 2 s, the position is
// unknown.
#pragma once

#include <memory>

#include "platform/platform_screens.hpp"

namespace murmurpad::platform::desktop {

class GdkScreens final : public PlatformScreens {
 public:
  ScreenMetrics screen_metrics(const MonitorDescription& monitor) override;
  void screens_hook() override {}
};

std::unique_ptr<PlatformScreens> create_gdk_screens();

}  // namespace murmurpad::platform::desktop
