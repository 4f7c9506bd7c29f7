/*
 * Draws the tray pictures pixel by pixel into RGBA buffers. One function picks the picture for a
 * redraw: the dot, the turning figure, or the idle icon passed through the grey and badge steps.
 * Drawing starts from a transparent buffer and writes only the pixels that a shape covers. The
 * grey and badge steps work on a copy, so the caller's icon stays as it was.
 */
#include "tray/tray_pictures.hpp"

#include <algorithm>
#include <cmath>

namespace murmurpad::tray {
namespace {

constexpr float kCentre = 16.0F;
constexpr float kRadius = 12.0F;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kOrange{255, 165, 50};
constexpr Rgb kCheek{255, 180, 180};
constexpr Rgb kStripe{200, 140, 40};
constexpr Rgb kBelly{255, 200, 100};
constexpr Rgb kEye{50, 50, 50};
constexpr Rgb kNose{255, 100, 100};
constexpr Rgb kPaw{200, 120, 30};

TrayImage blank_picture() {
  // Zero alpha everywhere: a pixel that no shape writes stays fully transparent.
  return TrayImage{
      kTrayPictureSize, kTrayPictureSize,
      std::vector<std::uint8_t>(std::size_t{kTrayPictureSize} * kTrayPictureSize * 4, 0)};
}

void put(TrayImage& image, std::uint32_t x, std::uint32_t y, Rgb colour, std::uint8_t alpha) {
  // Rows follow one another with four bytes a pixel: at width 32, x = 1 and y = 2 give byte (2 *
  // 32 + 1) * 4 = 260. There is no bounds check, so callers must keep x and y inside the image.
  std::uint8_t* pixel = &image.rgba[(std::size_t{y} * image.width + x) * 4];
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
  pixel[3] = alpha;
}

float distance(float x, float y, float cx, float cy) {
  const float dx = x - cx;
  const float dy = y - cy;
  return std::sqrt(dx * dx + dy * dy);
}

// The figure's colour at figure coordinates (u, v), or none; later tests win over earlier ones.
std::optional<Rgb> figure_colour(float u, float v, float d, float angle) {
  std::optional<Rgb> colour;
  // Equals (u - 16) / 4, so the arched band reaches from u = 12 to u = 20. Its middle line lies at
  // v = 18 for u = 16 and at v = 14 at both ends, and the band extends 3 to either side.
  const float t = (u - 16.0F) * 0.125F * 2.0F;
  if (std::abs(t) <= 1.0F && std::abs((v - 16.0F) - ((1.0F - t * t) * 4.0F - 2.0F)) <= 3.0F) {
    colour = kOrange;
  }
  // An ellipse about (15, 19) with half axes 6 and 4: dividing by 36 and multiplying by 0.0625 are
  // the squares of those. The ellipses below are written the same way.
  if ((u - 15.0F) * (u - 15.0F) / 36.0F + (v - 19.0F) * (v - 19.0F) * 0.0625F <= 1.0F) {
    colour = kOrange;
  }
  if ((u - 12.0F) * (u - 12.0F) / 9.0F + (v - 15.0F) * (v - 15.0F) / 6.25F <= 1.0F)
    colour = kOrange;
  if ((u - 10.0F) * (u - 10.0F) / 20.25F + (v - 14.0F) * (v - 14.0F) / 25.0F <= 1.0F) {
    colour = kOrange;
  }
  if (distance(u, v, 8.0F, 10.0F) <= 1.8F) colour = kOrange;
  if (distance(u, v, 11.0F, 9.5F) <= 1.8F) colour = kOrange;
  // Same centre as the larger disc above, so an orange ring from 0.8 to 1.8 stays visible around
  // it. Drawn the other way round, the orange would cover it.
  if (distance(u, v, 8.0F, 10.0F) <= 0.8F) colour = kCheek;
  if (distance(u, v, 11.0F, 9.5F) <= 0.8F) colour = kCheek;
  // Stripes replace orange only, in the ring between 2 and 8 from the centre. The shapes tested
  // after this step cover them.
  if (d > 2.0F && d < 8.0F && colour == kOrange) {
    const float theta = std::atan2(u - 16.0F, v - 16.0F);
    // The sine runs through four periods a turn and exceeds 0.5 for a third of each, giving four
    // stripes of 30 degrees. The added angle makes them slide over the figure while it turns.
    if (std::sin(4.0F * (theta + 2.0F * angle)) > 0.5F) colour = kStripe;
  }
  if ((u - 14.5F) * (u - 14.5F) * 0.0625F + (v - 19.5F) * (v - 19.5F) / 6.25F <= 1.0F) {
    colour = kBelly;
  }
  if (distance(u, v, 9.0F, 13.0F) <= 0.8F) colour = kEye;
  if (distance(u, v, 7.0F, 15.0F) <= 0.4F) colour = kNose;
  if (distance(u, v, 11.0F, 21.0F) <= 1.0F) colour = kPaw;
  if (distance(u, v, 13.0F, 22.0F) <= 1.0F) colour = kPaw;
  if (distance(u, v, 18.0F, 21.0F) <= 1.0F) colour = kPaw;
  if (distance(u, v, 20.0F, 22.0F) <= 1.0F) colour = kPaw;
  // Two discs circle at 1.8 times the figure's angle, the smaller one half a radian ahead. At
  // angle 0 the larger is centred at (25, 18).
  const float tail = 1.8F * angle;
  if (distance(u, v, 22.0F + 3.0F * std::cos(tail), 18.0F + 3.0F * std::sin(tail)) <= 1.5F) {
    colour = kPaw;
  }
  if (distance(u, v, 24.0F + 2.0F * std::cos(tail + 0.5F), 17.0F + 2.0F * std::sin(tail + 0.5F)) <=
      0.8F) {
    colour = kPaw;
  }
  return colour;
}

}  // namespace

TrayImage render_recording_dot(float phase) {
  TrayImage image = blank_picture();
  // A phase of exactly 0.5 still gives the fainter dot.
  const std::uint8_t alpha = phase > 0.5F ? 255 : 128;
  for (std::uint32_t y = 0; y < kTrayPictureSize; ++y) {
    for (std::uint32_t x = 0; x < kTrayPictureSize; ++x) {
      if (distance(static_cast<float>(x), static_cast<float>(y), kCentre, kCentre) <= kRadius) {
        put(image, x, y, Rgb{255, 0, 0}, alpha);
      }
    }
  }
  return image;
}

TrayImage render_busy_frame(float angle) {
  TrayImage image = blank_picture();
  const float cos_a = std::cos(angle);
  const float sin_a = std::sin(angle);
  for (std::uint32_t y = 0; y < kTrayPictureSize; ++y) {
    for (std::uint32_t x = 0; x < kTrayPictureSize; ++x) {
      const float dx = static_cast<float>(x) - kCentre;
      const float dy = static_cast<float>(y) - kCentre;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Cuts the figure to the disc of radius 12; parts that reach beyond it stay transparent.
      if (d > kRadius) continue;
      // Goes from the picture's pixel back to the figure's coordinates, so each pixel is asked
      // once and turning leaves no holes. At a quarter turn, pixel (20, 16) has dx = 4 and dy = 0
      // and reads the figure at about (16, 20).
      const float u = dx * cos_a - dy * sin_a + kCentre;
      const float v = dx * sin_a + dy * cos_a + kCentre;
      if (std::optional<Rgb> colour = figure_colour(u, v, d, angle)) put(image, x, y, *colour, 255);
    }
  }
  return image;
}

TrayImage grey_tray_icon(const TrayImage& image) {
  TrayImage grey = image;
  // The bound takes whole pixels only, so an incomplete one at the end of the buffer is left
  // alone.
  for (std::size_t i = 0; i + 4 <= grey.rgba.size(); i += 4) {
    std::uint8_t* pixel = &grey.rgba[i];
    if (pixel[3] == 0) continue;
    const float l = static_cast<float>(pixel[0]) * 0.2126F +
                    static_cast<float>(pixel[1]) * 0.7152F + static_cast<float>(pixel[2]) * 0.0722F;
    // Raises contrast about the middle grey and then brightens by 12: 128 becomes 140, white comes
    // to about 279.7 and is held at 255, black to -0.8 and is held at 0. Without the clamp the
    // conversion to a byte would be undefined for such values.
    const float g = std::clamp((l - 128.0F) * 1.1F + 128.0F + 12.0F, 0.0F, 255.0F);
    const auto value = static_cast<std::uint8_t>(g);
    pixel[0] = pixel[1] = pixel[2] = value;
  }
  return grey;
}

TrayImage draw_pending_badge(const TrayImage& image) {
  TrayImage badged = image;
  const std::int64_t w = image.width;
  const std::int64_t h = image.height;
  // put does not check its position, so an image without area or with too short a buffer is
  // returned unbadged.
  if (w == 0 || h == 0 || badged.rgba.size() < static_cast<std::size_t>(w * h * 4)) return badged;
  // A fifth of the shorter side, rounded up, but at least 3. For 32 by 32 that is 7, with the
  // centre at (23, 9), so the disc covers columns 16 to 30 and rows 2 to 16, near the top right
  // corner.
  const std::int64_t r = std::max<std::int64_t>(
      3, static_cast<std::int64_t>(std::ceil(0.2 * static_cast<double>(std::min(w, h)))));
  const std::int64_t cx = w - r - 2;
  const std::int64_t cy = r + 2;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
        put(badged, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), Rgb{220, 38, 38},
            255);
      }
    }
  }
  return badged;
}

TrayImage choose_tray_picture(const TrayIconRequest& request, bool grey, bool achievements_pending,
                              const std::optional<TrayImage>& app_icon) {
  if (request.recording) return render_recording_dot(request.phase);
  if (request.provider_busy || request.transcribing) {
    // Twice the phase times pi: a phase going from 0 to 1 turns the figure once.
    return render_busy_frame((request.phase + request.phase) * 3.1415927F);
  }
  // Grey applies to the application icon only; the figure that replaces an absent icon keeps its
  // colours. The badge comes after the grey step and so stays red.
  TrayImage idle =
      app_icon ? (grey ? grey_tray_icon(*app_icon) : *app_icon) : render_busy_frame(0.0F);
  if (achievements_pending) idle = draw_pending_badge(idle);
  return idle;
}

}  // namespace murmurpad::tray
