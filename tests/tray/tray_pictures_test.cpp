// The status item's pictures, pixel by pixel where the drawing rules fix them.
#include "tray/tray_pictures.hpp"

#include <gtest/gtest.h>

#include <array>

#include "frontend/window_icon.hpp"

namespace murmurpad::tray {
namespace {

using Pixel = std::array<int, 4>;

// Pixels lie row by row, four bytes each: (16, 16) in a picture 32 wide starts at byte (16 * 32 +
// 16) * 4 = 2112. The coordinates must lie inside the picture, as nothing here checks them. The
// bytes become ints so that a failure prints numbers.
Pixel pixel(const TrayImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TrayImage app_icon() {
  frontend::WindowIcon icon = frontend::default_window_icon();
  return TrayImage{icon.width, icon.height, icon.rgba};
}

TEST(TrayPictures, TheRecordingDotIsHalfOpaqueUpToHalfPhaseAndReachesRadiusTwelve) {
  // A phase of exactly 0.5 still belongs to the faint half; only a larger one makes the dot
  // opaque.
  const TrayImage half = render_recording_dot(0.5F);
  // 32 by 32 pixels of four bytes.
  ASSERT_EQ(half.rgba.size(), 4096U);
  EXPECT_EQ(pixel(half, 16, 16), (Pixel{255, 0, 0, 128}));
  const TrayImage full = render_recording_dot(0.51F);
  EXPECT_EQ(pixel(full, 16, 16), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(full, 28, 16), (Pixel{255, 0, 0, 255}));  // distance exactly 12
  EXPECT_EQ(pixel(full, 29, 16), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel(full, 0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(TrayPictures, TheBusyFigureAtPhaseZeroHasItsCheekAndEyeInPlace) {
  const TrayImage frame = render_busy_frame(0.0F);
  EXPECT_EQ(pixel(frame, 8, 10), (Pixel{255, 180, 180, 255}));
  EXPECT_EQ(pixel(frame, 9, 13), (Pixel{50, 50, 50, 255}));
  EXPECT_EQ(pixel(frame, 28, 16)[3], 0);  // no rule reaches the disc's right edge
  EXPECT_EQ(pixel(frame, 29, 16), (Pixel{0, 0, 0, 0}));
}

TEST(TrayPictures, HalfATurnMirrorsTheFigureThroughTheCentre) {
  // The argument comes to π, which is half a turn. The eye's offset from the centre, (-7, -3),
  // becomes (7, 3).
  const TrayImage turned = render_busy_frame((0.5F + 0.5F) * 3.1415927F);
  // The eye at (9, 13) moves to (23, 19) when the figure turns half a turn about (16, 16).
  EXPECT_EQ(pixel(turned, 23, 19), (Pixel{50, 50, 50, 255}));
  EXPECT_NE(pixel(turned, 9, 13), (Pixel{50, 50, 50, 255}));
}

TEST(TrayPictures, MonochromeIdleIconIsGreyWithAnUngreyedBadge) {
  const TrayIconRequest idle{};
  const TrayImage picture = choose_tray_picture(idle, true, true, app_icon());
  // The badge is centred on (23, 9) and keeps its red although the icon under it has been greyed.
  EXPECT_EQ(pixel(picture, 23, 9), (Pixel{220, 38, 38, 255}));
  EXPECT_EQ(pixel(picture, 23, 2), (Pixel{220, 38, 38, 255}));  // radius 7 reaches row 2
  EXPECT_NE(pixel(picture, 23, 1), (Pixel{220, 38, 38, 255}));
  bool coloured = false;
  // Starts below the badge, whose lowest row is 9 + 7 = 16. Fully transparent pixels are left out,
  // as their colour cannot be seen.
  for (std::uint32_t y = 17; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Pixel p = pixel(picture, x, y);
      if (p[3] != 0 && (p[0] != p[1] || p[1] != p[2])) coloured = true;
    }
  }
  EXPECT_FALSE(coloured) << "the icon below the badge must be grey";
  // With both options off the icon comes back unchanged.
  EXPECT_EQ(choose_tray_picture(idle, false, false, app_icon()), app_icon());
}

TEST(TrayPictures, GreyFollowsTheLuminanceFormulaAndKeepsTransparentPixels) {
  TrayImage image{1, 2, {100, 150, 200, 77, 9, 9, 9, 0}};
  // Greying leaves the alpha of 77 as it was.
  const TrayImage grey = grey_tray_icon(image);
  // L = 100*0.2126 + 150*0.7152 + 200*0.0722 = 142.98; (L-128)*1.1+140 = 156.478
  EXPECT_EQ(pixel(grey, 0, 0), (Pixel{156, 156, 156, 77}));
  EXPECT_EQ(pixel(grey, 0, 1), (Pixel{9, 9, 9, 0}));
  // An empty picture has no pixels to draw on and is returned empty.
  EXPECT_EQ(draw_pending_badge(TrayImage{}), TrayImage{});
}

TEST(TrayPictures, RecordingAndBusyPicturesAreNeverGreyedOrBadged) {
  // Both flags are set, and recording wins over transcribing.
  const TrayIconRequest both{.recording = true, .transcribing = true, .phase = 1.0F};
  EXPECT_EQ(choose_tray_picture(both, true, true, app_icon()), render_recording_dot(1.0F));
  const TrayIconRequest busy{.provider_busy = true, .phase = 0.0F};
  EXPECT_EQ(choose_tray_picture(busy, true, true, app_icon()), render_busy_frame(0.0F));
  // With nothing running and no icon to show, the busy figure at phase 0 stands in.
  EXPECT_EQ(choose_tray_picture(TrayIconRequest{}, false, false, std::nullopt),
            render_busy_frame(0.0F));
}

}  // namespace
}  // namespace murmurpad::tray
