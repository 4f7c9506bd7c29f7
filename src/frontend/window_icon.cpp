#include "frontend/window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace murmurpad::frontend {
namespace {

// The shapes are laid out on a 32 by 32 grid.
constexpr double kGrid = 32.0;

struct Point {
  double x;
  double y;
};

double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

// Signed distances (negative inside) of the shapes the icon is made of, in pixels.
double rounded_square(Point p, double half, double radius) {
  const double qx = std::abs(p.x - 16.0) - (half - radius);
  const double qy = std::abs(p.y - 16.0) - (half - radius);
  return length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment(Point p, Point a, Point b, double radius) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return length(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) - radius;
}

// The lower half of a ring around `centre`, with round ends.
double cradle(Point p, Point centre, double radius, double half_width) {
  if (p.y >= centre.y)
    return std::abs(length(p.x - centre.x, p.y - centre.y) - radius) - half_width;
  const double left = length(p.x - (centre.x - radius), p.y - centre.y);
  const double right = length(p.x - (centre.x + radius), p.y - centre.y);
  return std::min(left, right) - half_width;
}

double microphone(Point p) {
  const double head = segment(p, {16.0, 10.0}, {16.0, 15.0}, 4.0);
  const double arc = cradle(p, {16.0, 15.0}, 7.0, 1.0);
  const double stem = segment(p, {16.0, 22.0}, {16.0, 25.0}, 1.0);
  const double base = segment(p, {12.0, 26.0}, {20.0, 26.0}, 1.0);
  return std::min({head, arc, stem, base});
}

// Share of the pixel a shape covers, from its distance at the pixel's centre.
double coverage(double distance) {
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

WindowIcon default_window_icon() {
  return window_icon(32);
}

WindowIcon window_icon(std::uint32_t size) {
  WindowIcon icon{.width = size, .height = size, .rgba = {}};
  if (size == 0) return icon;
  // Grid units per pixel, and pixels per grid unit for the distances.
  const double unit = kGrid / size;
  const double scale = size / kGrid;
  icon.rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  for (std::uint32_t y = 0; y < size; ++y) {
    // Indigo at the top, violet at the bottom.
    const double t = size == 1 ? 0.0 : y / double(size - 1);
    const double red = 0x5B + t * (0x8B - 0x5B);
    const double green = 0x5B + t * (0x3D - 0x5B);
    const double blue = 0xF0 + t * (0xE8 - 0xF0);
    for (std::uint32_t x = 0; x < size; ++x) {
      const Point p{(x + 0.5) * unit, (y + 0.5) * unit};
      const double fill = coverage(rounded_square(p, 15.0, 7.0) * scale);
      const double white = coverage(microphone(p) * scale);
      icon.rgba.push_back(channel(red + white * (255.0 - red)));
      icon.rgba.push_back(channel(green + white * (255.0 - green)));
      icon.rgba.push_back(channel(blue + white * (255.0 - blue)));
      icon.rgba.push_back(channel(fill * 255.0));
    }
  }
  return icon;
}

}  // namespace murmurpad::frontend
