#include "app_fixture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

namespace fs = std::filesystem;

namespace murmurpad::styles::testing_fixture {
namespace {

// GIO reads the MIME database of XDG_DATA_DIRS once per process, at its first use, and the image
// loaders tell formats apart by it: this process reads it from the system's directories before
// the first fixture points XDG_DATA_DIRS at its own, which goes away with its test.
const bool kMimeDatabaseRead = [] {
  g_free(g_content_type_guess("probe.png", nullptr, 0, nullptr));
  return true;
}();

}  // namespace

AppFixture::AppFixture()
    : bin_(home_.path() / "bin"),
      data_dirs_("XDG_DATA_DIRS", (home_.path() / "system").string()),
      path_("PATH", (home_.path() / "bin").string()) {
  fs::create_directories(bin_);
  fs::create_directories(user_apps());
  fs::create_directories(system_apps());
  // Image loaders tell formats apart by the shared MIME database, which lives in the system's
  // data directories; this fixture's system directory lends it without its applications.
  fs::create_directory_symlink("/usr/share/mime", home_.path() / "system/mime");
  murmurpad::testing::write_file(home_.path() / ".local/share/icons/hicolor/index.theme",
                                 "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
                                 "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                                 "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
}

fs::path AppFixture::user_apps() const { return home_.path() / ".local/share/applications"; }
fs::path AppFixture::system_apps() const { return home_.path() / "system/applications"; }

fs::path AppFixture::add_entry(const fs::path& dir, const std::string& id, const std::string& name,
                               const std::string& extra) {
  const fs::path path = dir / (id + ".desktop");
  murmurpad::testing::write_file(
      path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n" + extra);
  return path;
}

fs::path AppFixture::add_program(const std::string& name) {
  const fs::path path = bin_ / name;
  murmurpad::testing::write_file(path, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

void AppFixture::add_png_icon(const std::string& name, unsigned rgb) {
  const fs::path dir = home_.path() / ".local/share/icons/hicolor/48x48/apps";
  fs::create_directories(dir);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
  gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFFu);
  gdk_pixbuf_save(pixbuf, (dir / (name + ".png")).c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

void AppFixture::add_svg_icon(const std::string& name, const std::string& fill) {
  murmurpad::testing::write_file(
      home_.path() / ".local/share/icons/hicolor/scalable/apps" / (name + ".svg"),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
      "<rect width=\"16\" height=\"16\" fill=\"" + fill + "\"/></svg>");
}

std::optional<PngFacts> read_png(const fs::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  PngFacts facts{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 0};
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const guchar* centre = pixels + (facts.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                         (facts.width / 2) * gdk_pixbuf_get_n_channels(pixbuf);
  facts.centre_rgb = (unsigned{centre[0]} << 16) | (unsigned{centre[1]} << 8) | centre[2];
  g_object_unref(pixbuf);
  return facts;
}

}  // namespace murmurpad::styles::testing_fixture
