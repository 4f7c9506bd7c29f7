// PlatformActiveWindow: the front application and its window.
#pragma once

#include <optional>
#include <string>

#include "platform/rect.hpp"

namespace murmurpad::platform {

// The front window's position and size.
using WindowBounds = Rect;

struct FrontApp {
  std::string app_name;
  std::string window_title;  // empty when the application has no window

  bool operator==(const FrontApp&) const = default;
};

// Every query answers none when the system cannot tell; none of them reports an error.
class PlatformActiveWindow {
 public:
  virtual ~PlatformActiveWindow() = default;

  virtual std::optional<WindowBounds> frontmost_window_bounds() = 0;
  virtual std::optional<FrontApp> frontmost_app_and_title() = 0;
  // Has no effect on the platforms so far.
  virtual void active_window_hook() = 0;
  // Answers none on the platforms so far.
  virtual std::optional<std::string> active_window_text() = 0;
};

}  // namespace murmurpad::platform
