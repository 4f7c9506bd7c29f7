// Clipboard images: the bound on their size, the triangle resampling and the PNG form.
#include "output/clipboard_image.hpp"

#include <gtest/gtest.h>

namespace murmurpad::output {
namespace {

// Pixels are laid out as four bytes each, in the order red, green, blue, alpha. The pixel count is
// worked out in 64 bits, so a large width times height cannot wrap round and leave the buffer
// short.
RgbaImage filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  RgbaImage image{width, height, {}};
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
    image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  }
  return image;
}

// The shorter side is scaled by the same factor and rounded: 3x2000 gives 3 * 1024 / 2000 = 1.536,
// so 2. It never falls below one pixel: 1x5000 would give 0.2 and still gets 1. A longer side of
// 1024 or less is left as it is.
TEST(ClipboardImage, TheLongerSideIsBoundedTo1024) {
  struct Case {
    std::uint32_t width, height;
    ImageSize expected;
  };
  const Case cases[] = {
      {4000, 1000, {1024, 256}}, {3, 2000, {2, 1024}},       {1, 5000, {1, 1024}},
      {1024, 700, {1024, 700}},  {1025, 1025, {1024, 1024}}, {10, 10, {10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bounded_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

TEST(ClipboardImage, ShrinkingKeepsAFlatColourAndAveragesStripes) {
  const RgbaImage flat = resize_triangle(filled(400, 100, {10, 200, 30, 255}), {100, 25});
  ASSERT_EQ(flat.pixels.size(), 100u * 25 * 4);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    ASSERT_EQ(flat.pixels[i], 10);
    ASSERT_EQ(flat.pixels[i + 1], 200);
    ASSERT_EQ(flat.pixels[i + 3], 255);
  }
  // Alternating black and white columns shrunk four times come out mid grey.
  RgbaImage stripes = filled(400, 4, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 1; x < 400; x += 2) {
      // The colour loop stops before the fourth byte, so the white columns keep the alpha of 255
      // that the fill gave them.
      for (int c = 0; c < 3; ++c) stripes.pixels[(y * 400 + x) * 4 + c] = 255;
    }
  }
  const RgbaImage grey = resize_triangle(stripes, {100, 1});
  // Black and white weigh the same in an inner pixel, which gives about 127.5, and the tolerance
  // of 3 leaves room for rounding. The first and last columns are left out because the filter is
  // cut off at the image's edge there. Only the red byte is compared.
  for (std::uint32_t x = 1; x + 1 < 100; ++x) EXPECT_NEAR(grey.pixels[x * 4], 128, 3) << x;
}

TEST(ClipboardImage, EncodesPngAtTheBoundedSize) {
  auto png = encode_clipboard_png(filled(4000, 1000, {1, 2, 3, 255}));
  ASSERT_TRUE(png) << png.error();
  ASSERT_GT(png->size(), 8u);
  // A PNG starts with an eight-byte signature whose second to fourth bytes are these letters. The
  // size check above must come first, as it makes this range valid to read.
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 1024u);
  EXPECT_EQ(decoded->height, 256u);
  EXPECT_EQ(decoded->pixels[0], 1);
  EXPECT_EQ(decoded->pixels[2], 3);
}

TEST(ClipboardImage, RefusesABufferOfTheWrongSizeAndDataThatIsNoPng) {
  RgbaImage short_buffer = filled(10, 10, {0, 0, 0, 0});
  // Ten by ten pixels of four bytes make 400; one byte less is enough for the encoder to refuse
  // the buffer with both numbers in its message.
  short_buffer.pixels.pop_back();
  EXPECT_EQ(encode_clipboard_png(short_buffer).error(),
            "Invalid RGBA buffer size: expected 400, got 399");
  EXPECT_FALSE(decode_png(PngData{1, 2, 3}));
}

}  // namespace
}  // namespace murmurpad::output
