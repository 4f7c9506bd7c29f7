/*
 * Turns raw RGBA pixels into PNG bytes and back, with GdkPixbuf doing the coding. Encoding checks
 * the buffer, works out a bounded size and resamples only when that size differs. Resampling
 * builds one weight table per axis and applies them in two passes, across and then down. Decoding
 * ends in rows of RGBA without padding, the same layout the encoder's size check asks for.
 */
#include "output/clipboard_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace murmurpad::output {
namespace {

// Output index i blends the source samples from first[i] on, using the count[i] weights that start
// at values[offset[i]]. Those weights add up to 1, apart from float rounding.
struct Weights {
  std::vector<std::uint32_t> first;  // first source index of each output index
  std::vector<std::uint32_t> count;
  std::vector<float> values;  // count[i] weights per output index, laid out one after another
  std::vector<std::size_t> offset;
};

// Triangle weights for resampling `source` samples onto `target` samples along one axis.
Weights triangle_weights(std::uint32_t source, std::uint32_t target) {
  Weights weights;
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // Shrinking widens the triangle by the ratio, so 2048 to 1024 gives radius 2. Enlarging keeps
  // radius 1, which is plain linear interpolation.
  const float scale = std::max(ratio, 1.0F);
  const float support = scale;  // the triangle's radius, in source samples
  for (std::uint32_t i = 0; i < target; ++i) {
    // Sample centres sit at half indices. With ratio 2, output 0 is centred at 1.0 and reaches
    // from -1 to 3, which the clamps below cut to samples 0, 1 and 2.
    const float center = (static_cast<float>(i) + 0.5F) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(center - support));
    const auto right = static_cast<std::int64_t>(std::ceil(center + support));
    const auto lo = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, source - 1));
    const auto hi = static_cast<std::uint32_t>(std::clamp<std::int64_t>(right, 0, source));
    weights.first.push_back(lo);
    weights.offset.push_back(weights.values.size());
    float total = 0;
    std::uint32_t n = 0;
    // The upper bound leaves at least one sample per output index, so offset.back() always points
    // at a weight of this index.
    for (std::uint32_t j = lo; j < std::max(hi, lo + 1); ++j) {
      const float distance = std::abs((static_cast<float>(j) + 0.5F - center) / scale);
      const float w = std::max(0.0F, 1.0F - distance);
      weights.values.push_back(w);
      total += w;
      ++n;
    }
    if (total <= 0) {
      // A target sample between source samples' supports: take the nearest one.
      std::fill(weights.values.end() - n, weights.values.end(), 0.0F);
      weights.values[weights.offset.back()] = 1.0F;
    } else {
      // Dividing by the total keeps brightness even where the edge cuts the triangle off: the raw
      // weights 0.75, 0.75 and 0.25 of the ratio 2 example add up to 1.75 and become 3/7, 3/7 and
      // 1/7.
      for (auto it = weights.values.end() - n; it != weights.values.end(); ++it) *it /= total;
    }
    weights.count.push_back(n);
  }
  return weights;
}

// The clamp catches sums that float rounding pushes past the byte range, which the cast alone
// would wrap around.
std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

ImageSize bounded_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= kMaxImageSide) return {width, height};
  // 4000 x 3000 gives the factor 0.256 and so 1024 x 768. For 5000 x 2 the short side scales to
  // about 0.41 and rounds to 0, which the minimum of 1 below lifts again.
  const float factor = static_cast<float>(kMaxImageSide) / static_cast<float>(longer);
  auto side = [factor](std::uint32_t length) {
    const float scaled = std::round(static_cast<float>(length) * factor);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
  };
  return {side(width), side(height)};
}

RgbaImage resize_triangle(const RgbaImage& image, ImageSize size) {
  // Horizontal pass into floats, then vertical pass into bytes.
  const Weights across = triangle_weights(image.width, size.width);
  // Holds target width by source height, four floats per pixel. Staying in floats between the
  // passes means values are rounded once, at the very end.
  std::vector<float> rows(static_cast<std::size_t>(size.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* source =
        image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    float* out = rows.data() + static_cast<std::size_t>(y) * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* w = across.values.data() + across.offset[x];
      for (std::uint32_t k = 0; k < across.count[x]; ++k) {
        const std::uint8_t* pixel = source + static_cast<std::size_t>(across.first[x] + k) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += w[k] * static_cast<float>(pixel[c]);
      }
      std::copy(sum, sum + 4, out + static_cast<std::size_t>(x) * 4);
    }
  }
  const Weights down = triangle_weights(image.height, size.height);
  RgbaImage result{
      size.width, size.height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height * 4)};
  const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const float* w = down.values.data() + down.offset[y];
    std::uint8_t* out = result.pixels.data() + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) {
      float sum = 0;
      for (std::uint32_t k = 0; k < down.count[y]; ++k) {
        // i walks over each channel of a row, so stepping by a whole stride reaches the same
        // channel of the same column one row further down.
        sum += w[k] * rows[static_cast<std::size_t>(down.first[y] + k) * stride + i];
      }
      out[i] = to_byte(sum);
    }
  }
  return result;
}

Result<PngData> encode_clipboard_png(const RgbaImage& image) {
  // Widened before multiplying: 40000 x 40000 pixels need 6,400,000,000 bytes, which would wrap in
  // 32 bits.
  const std::uint64_t expected = std::uint64_t{image.width} * 4 * image.height;
  if (expected != image.pixels.size()) {
    return fail("Invalid RGBA buffer size: expected " + std::to_string(expected) + ", got " +
                std::to_string(image.pixels.size()));
  }
  // A 0 x 0 image with an empty buffer passes the size check above and is stopped here. GdkPixbuf
  // takes sides and row stride as int, hence the width limit of a quarter of INT32_MAX for four
  // bytes per pixel.
  if (image.width == 0 || image.height == 0 || image.width > INT32_MAX / 4 ||
      image.height > INT32_MAX) {
    return fail("Failed to build RGBA image buffer");
  }
  const ImageSize size = bounded_size(image.width, image.height);
  // Declared outside the branch because source may point to it until the encoding is done.
  RgbaImage shrunk;
  const RgbaImage* source = &image;
  if (size.width != image.width || size.height != image.height) {
    shrunk = resize_triangle(image, size);
    source = &shrunk;
  }
  // The pixbuf borrows these pixels without copying them, and no destroy callback is given, so the
  // vector behind source must stay alive and unchanged until the pixbuf is released.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      source->pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(source->width),
      static_cast<int>(source->height), static_cast<int>(source->width * 4), nullptr, nullptr);
  if (pixbuf == nullptr) return fail("Failed to build RGBA image buffer");
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string cause = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("PNG encode failed: " + cause);
  }
  // The buffer was allocated by GLib and must go back through g_free, so its bytes are copied into
  // the vector first.
  PngData png(reinterpret_cast<std::uint8_t*>(buffer),
              reinterpret_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return png;
}

Result<RgbaImage> decode_png(const PngData& png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string cause = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail(cause);
  }
  // Closing tells the loader that no more data comes, and data that ends too early can show up as
  // an error only then. A failed write skips the close.
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                       gdk_pixbuf_loader_close(loader, &error);
  if (!written) {
    std::string cause = error != nullptr ? error->message : "invalid PNG data";
    g_clear_error(&error);
    // A loader has to be closed before its last reference goes. The cause is already kept, so a
    // further error is ignored.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(cause);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // This makes a new pixbuf with an alpha channel, whether or not the PNG had one; FALSE means no
  // colour is turned transparent. The decoded one belongs to the loader, so the loader may go only
  // after this call.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (rgba == nullptr) return fail("invalid PNG data");
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* data = gdk_pixbuf_read_pixels(rgba);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    // Rows in a pixbuf may be padded up to the stride; taking just width * 4 bytes of each drops
    // the padding.
    image.pixels.insert(image.pixels.end(), row, row + static_cast<std::size_t>(image.width) * 4);
  }
  g_object_unref(rgba);
  return image;
}

}  // namespace murmurpad::output
