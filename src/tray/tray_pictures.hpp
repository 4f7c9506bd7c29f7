// The pictures of the status item: the idle icon (in colour or grey, with a badge while
// achievements wait), the blinking recording dot and the turning busy figure. All are 32 by 32
// straight RGBA images drawn in single precision, so every pixel is the same on every machine.
#pragma once

#include <cstdint>
#include <optional>

#include "frontend/window_icon.hpp"

namespace murmurpad::tray {

// The pictures have the form of the window icon, whose copy the idle picture is.
using TrayImage = frontend::WindowIcon;

inline constexpr std::uint32_t kTrayPictureSize = 32;

// What one redraw shows.
struct TrayIconRequest {
  bool recording = false;
  bool provider_busy = false;
  bool transcribing = false;
  float phase = 0.0F;
};

// Red disc of radius 12 about (16, 16): alpha 255 once the phase is past 0.5, else 128.
TrayImage render_recording_dot(float phase);
// The orange figure turned by `angle` radians about (16, 16).
TrayImage render_busy_frame(float angle);
TrayImage grey_tray_icon(const TrayImage& image);
TrayImage draw_pending_badge(const TrayImage& image);

// The picture a redraw shows: the dot while recording, the busy figure while a provider or the
// sessions transcribe, else the idle icon (grey when asked, badged while achievements wait). An
// absent application icon is replaced by the busy figure at angle 0.
TrayImage choose_tray_picture(const TrayIconRequest& request, bool grey, bool achievements_pending,
                              const std::optional<TrayImage>& app_icon);

}  // namespace murmurpad::tray
