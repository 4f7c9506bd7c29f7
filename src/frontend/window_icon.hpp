// The application's default window icon: a white microphone on a rounded violet square, drawn
// at start-up into raw pixels so the binary needs no image decoder for it.
#pragma once

#include <cstdint>
#include <vector>

namespace murmurpad::frontend {

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Straight (not premultiplied) RGBA, row by row from the top, 4 bytes a pixel.
  std::vector<std::uint8_t> rgba;

  bool operator==(const WindowIcon&) const = default;
};

// The 32 by 32 icon: 4,096 bytes of pixels.
WindowIcon default_window_icon();

// The sizes a window manager or task switcher picks the window icon from, smallest first.
inline constexpr std::uint32_t kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The same icon drawn at `size` by `size` pixels (the shapes scale, their edges stay one pixel
// soft); window_icon(32) is the default icon.
WindowIcon window_icon(std::uint32_t size);

}  // namespace murmurpad::frontend
