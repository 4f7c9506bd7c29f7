// Clipboard images as the rest of the program sees them: PNG data, 8-bit RGBA without
// interlacing, at most 1024 pixels on the longer side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::output {

using PngData = std::vector<std::uint8_t>;

// Pixels as the clipboard hands them over: rows of RGBA quadruples without padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

inline constexpr std::uint32_t kMaxImageSide = 1024;

// The size an image is shrunk to so that its longer side is at most kMaxImageSide: both sides
// times 1024 / longer side (single precision), rounded half away from zero, at least 1.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};
ImageSize bounded_size(std::uint32_t width, std::uint32_t height);

// Resamples with a triangle (bilinear) filter whose support widens with the reduction, so every
// source pixel contributes.
RgbaImage resize_triangle(const RgbaImage& image, ImageSize size);

// Checks the buffer ("Invalid RGBA buffer size: expected <n>, got <m>"), shrinks the image when
// needed and encodes it ("PNG encode failed: <cause>").
Result<PngData> encode_clipboard_png(const RgbaImage& image);

// The pixels of PNG data; fails with the decoder's text.
Result<RgbaImage> decode_png(const PngData& png);

}  // namespace murmurpad::output
