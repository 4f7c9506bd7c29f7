#include "styles/icon_lookup.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

// The lookup over the hicolor theme's folders, which processes without GTK's icon theme use: the
// theme's index lies in the first system data directory only, as a distribution installs it.
namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndex =
    "[Icon Theme]\nName=Hicolor\n"
    "Directories=16x16/apps,64x64/apps,256x256/apps,scalable/apps,other/apps\n\n"
    "[16x16/apps]\nSize=16\nType=Fixed\n\n"
    "[64x64/apps]\nSize=64\nType=Fixed\n\n"
    "[256x256/apps]\nSize=256\nType=Fixed\n\n"
    "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
    "[other/apps]\nType=Fixed\n";

// The RGB of the picture's centre pixel.
unsigned centre_rgb(GdkPixbuf* pixbuf) {
  const guchar* centre = gdk_pixbuf_get_pixels(pixbuf) +
                         (gdk_pixbuf_get_height(pixbuf) / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                         (gdk_pixbuf_get_width(pixbuf) / 2) * gdk_pixbuf_get_n_channels(pixbuf);
  return (unsigned{centre[0]} << 16) | (unsigned{centre[1]} << 8) | centre[2];
}

void write_png(const fs::path& path, unsigned rgb) {
  fs::create_directories(path.parent_path());
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 20);
  gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFFu);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

TEST(IconLookup, NearestSizeAcrossTheDataDirectories) {
  testing::TempHome home;
  const fs::path user = home.path() / ".local/share/icons/hicolor";
  const fs::path first = home.path() / "first";
  const fs::path second = home.path() / "second";
  const testing::ScopedEnv data_dirs("XDG_DATA_DIRS", first.string() + ":" + second.string());
  testing::write_file(first / "icons/hicolor/index.theme", kIndex);
  // The image loaders tell formats apart by the shared MIME database.
  fs::create_directory_symlink("/usr/share/mime", first / "mime");
  const fs::path system = first / "icons/hicolor";
  const fs::path other = second / "icons/hicolor";

  struct Placed {
    fs::path file;
    unsigned rgb;
  };
  struct Case {
    std::string icon;
    int size;
    std::vector<Placed> placed;
    std::optional<unsigned> expected;
  };
  const std::vector<Case> cases = {
      {"near",
       48,
       {{system / "16x16/apps/near.png", 0xFF0000},
        {system / "64x64/apps/near.png", 0x00FF00},
        {system / "256x256/apps/near.png", 0x0000FF}},
       0x00FF00},
      {"small",
       20,
       {{system / "16x16/apps/small.png", 0xFF0000}, {system / "64x64/apps/small.png", 0x00FF00}},
       0xFF0000},
      // Folders of the index are found where the index is not.
      {"elsewhere",
       48,
       {{system / "16x16/apps/elsewhere.png", 0xFF0000},
        {other / "64x64/apps/elsewhere.png", 0x00FF00}},
       0x00FF00},
      {"user", 48, {{user / "16x16/apps/user.png", 0x0000FF}}, 0x0000FF},
      // As near: the user's data directory comes first, then the system's in their order.
      {"tie",
       48,
       {{other / "64x64/apps/tie.png", 0xFF0000},
        {system / "64x64/apps/tie.png", 0x00FF00},
        {user / "64x64/apps/tie.png", 0x0000FF}},
       0x0000FF},
      {"tie-system",
       48,
       {{other / "64x64/apps/tie-system.png", 0xFF0000},
        {system / "64x64/apps/tie-system.png", 0x00FF00}},
       0x00FF00},
      {"scaled",
       48,
       {{system / "64x64/apps/scaled.png", 0xFF0000},
        {system / "scalable/apps/scaled.png", 0x00FF00}},
       0x00FF00},
      // A folder without a size is the last resort.
      {"sizeless",
       48,
       {{system / "other/apps/sizeless.png", 0xFF0000},
        {system / "256x256/apps/sizeless.png", 0x00FF00}},
       0x00FF00},
      {"only-sizeless", 48, {{system / "other/apps/only-sizeless.png", 0xFF0000}}, 0xFF0000},
      {"absent", 48, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const Placed& placed : c.placed) write_png(placed.file, placed.rgb);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    std::expected<GdkPixbuf*, std::string> found = look_up_icon(c.icon, c.size);
    ASSERT_TRUE(found) << found.error();
    if (!c.expected) {
      EXPECT_EQ(*found, nullptr);
      continue;
    }
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(*found), c.size);
    EXPECT_EQ(centre_rgb(*found), *c.expected);
    g_object_unref(*found);
  }

  // A file that is not a picture is reported, not taken for a missing icon.
  testing::write_file(system / "64x64/apps/broken.png", "not a picture");
  std::expected<GdkPixbuf*, std::string> broken = look_up_icon("broken", 48);
  EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace murmurpad::styles
