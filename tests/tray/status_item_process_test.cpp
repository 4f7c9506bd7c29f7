/*
 * Pins down the ids handed out for status items, the refusal to create one off the main thread,
 * and the size check on a picture before it becomes a PNG.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tray/indicator_status_item.hpp"

namespace murmurpad::tray {
namespace {

TEST(StatusItem, IdentifiersCountUpFromOneInDecimal) {
  // The count is kept between calls, so these values hold only if nothing drew an id earlier in
  // this process.
  EXPECT_EQ(next_tray_id(), "1");
  EXPECT_EQ(next_tray_id(), "2");
}

TEST(StatusItem, CreationAwayFromTheMainThreadIsRefusedAndMakesNothing) {
  Result<> created;
  std::thread([&] {
    StatusItem::Options options;
    options.id = "off-main";
    created = create_status_item(std::move(options));
  }).join();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "not on the main thread");
  EXPECT_EQ(find_status_item("off-main"), nullptr);
}

TEST(StatusItem, APictureThatIsNotWholeRgbaRowsDoesNotEncode) {
  // A 2x2 picture takes 2 * 2 * 4 = 16 bytes, so 15 and 17 each miss by one.
  const struct {
    std::uint32_t width, height;
    std::size_t bytes;
  } cases[] = {{0, 4, 0}, {4, 0, 0}, {2, 2, 15}, {2, 2, 17}};
  for (const auto& c : cases) {
    TrayImage image{.width = c.width, .height = c.height, .rgba = std::vector<std::uint8_t>(c.bytes)};
    EXPECT_FALSE(encode_tray_png(image)) << c.width << "x" << c.height << " " << c.bytes;
  }
  TrayImage whole{.width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 0xff)};
  Result<std::string> png = encode_tray_png(whole);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->substr(1, 3), "PNG");
}

}  // namespace
}  // namespace murmurpad::tray
