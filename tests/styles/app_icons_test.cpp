/*
 * Checks the path from an application identifier to a PNG file: how the file is named, how the
 * icon is extracted into it, and which errors come back. The extraction tests first build desktop
 * entries, programs and theme icons with an AppFixture, whose environment settings hold as long as
 * it lives. They then judge the written file by its decoded size and centre colour instead of its
 * bytes. Every test that touches files has a fixture of its own, so none depends on another.
 */
#include "styles/app_icons.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace murmurpad::styles {
namespace {

namespace fs = std::filesystem;
using testing_fixture::AppFixture;
using testing_fixture::read_png;

TEST(AppIcons, Names) {
  EXPECT_EQ(sanitize_icon_name("a/b:c*d"), "a_b_c_d");
  // Six characters once the escapes are resolved, so six underscores: each one is replaced
  // separately and a run is not merged.
  EXPECT_EQ(sanitize_icon_name("\"<>?\\|"), "______");
  EXPECT_EQ(sanitize_icon_name("com.example.editor"), "com.example.editor");
  EXPECT_EQ(icon_file_path("/d", "a/b:c*d"), fs::path("/d/a_b_c_d.png"));
  // The suffix is appended to the whole sanitized identifier, so one that ends in .app keeps that
  // and becomes .app.png.
  EXPECT_EQ(relative_icon_path("/usr/bin/zed"), "app_icons/_usr_bin_zed.png");
  EXPECT_EQ(relative_icon_path("Ünï code.app"), "app_icons/Ünï code.app.png");
}

TEST(AppIcons, ExtractsFromTheThemeByIdPathAndExecutable) {
  AppFixture f;
  f.add_png_icon("red-app", 0xFF0000);
  f.add_svg_icon("green-app", "#00ff00");
  const fs::path program = f.add_program("redtool");
  // add_entry writes Exec=/bin/true, so TryExec is the entry's only link to redtool and the lookup
  // by program path depends on it.
  f.add_entry(f.system_apps(), "org.example.red", "Red",
              "Icon=red-app\nTryExec=" + program.string() + "\n");
  const fs::path green = f.add_entry(f.user_apps(), "org.example.green", "Green", "Icon=green-app\n");

  const fs::path icons = icon_dir_of(f.home() / "data");
  ASSERT_TRUE(ensure_icon_dir(icons));
  // The second call meets the directory the first one made and must succeed as well.
  ASSERT_TRUE(ensure_icon_dir(icons));
  struct Case {
    std::string identifier;
    unsigned rgb;
  };
  const std::vector<Case> cases{{"org.example.red", 0xFF0000},
                                {program.string(), 0xFF0000},
                                {green.string(), 0x00FF00},
                                {"org.example.green", 0x00FF00}};
  for (const Case& c : cases) {
    // Two identifiers of one application have separate files: redtool's path is still uncached
    // after org.example.red was extracted.
    EXPECT_FALSE(icon_cached(icons, c.identifier));
    const fs::path output = icon_file_path(icons, c.identifier);
    auto extracted = extract_app_icon(c.identifier, output);
    ASSERT_TRUE(extracted) << c.identifier << ": " << extracted.error().display();
    EXPECT_TRUE(icon_cached(icons, c.identifier));
    auto png = read_png(output);
    ASSERT_TRUE(png) << c.identifier;
    // The sources are a 48 px PNG and a 16 px SVG, so 64 shows that the icon was scaled to the
    // output size.
    EXPECT_EQ(png->width, 64);
    EXPECT_EQ(png->height, 64);
    EXPECT_EQ(png->centre_rgb, c.rgb) << c.identifier;
    EXPECT_EQ(fs::status(output).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << c.identifier;
  }
  // Only the icons are left in the directory: no temporary files.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(icons)) ++files;
  EXPECT_EQ(files, cases.size());

  // An existing file is replaced.
  testing::write_file(icon_file_path(icons, "org.example.red"), "old");
  // The text "old" does not decode as a picture, so the width read next can only come from a new
  // file.
  ASSERT_TRUE(extract_app_icon("org.example.red", icon_file_path(icons, "org.example.red")));
  EXPECT_EQ(read_png(icon_file_path(icons, "org.example.red"))->width, 64);
}

TEST(AppIcons, Errors) {
  AppFixture f;
  const fs::path plain = f.add_entry(f.user_apps(), "org.example.plain", "Plain");
  f.add_entry(f.user_apps(), "org.example.lost", "Lost", "Icon=no-such-icon\n");
  // An entry outside the application directories, and a file that merely ends in .desktop.
  const fs::path outside = f.add_entry(f.home(), "org.example.outside", "Outside", "Icon=x\n");
  testing::write_file(f.user_apps() / "notes.txt.desktop", "secret");
  // Executable, but no entry names it, so being a program is not enough to be found.
  const fs::path stray = f.add_program("stray");
  f.add_png_icon("red-app", 0xFF0000);
  f.add_entry(f.user_apps(), "org.example.red", "Red", "Icon=red-app\n");
  const fs::path out = f.home() / "icon.png";

  struct Case {
    std::string identifier;
    std::string message;
  };
  // The path with dots begins with the applications directory but resolves to icon.desktop in the
  // home directory. The messages repeat each identifier as it was given, not in resolved form.
  const std::vector<Case> cases{
      {"org.example.none", "Application not found: org.example.none"},
      {outside.string(), "Application not found: " + outside.string()},
      {(f.user_apps() / "../applications/../../../icon.desktop").string(),
       "Application not found: " + (f.user_apps() / "../applications/../../../icon.desktop").string()},
      {(f.user_apps() / "notes.txt.desktop").string(),
       "Application not found: " + (f.user_apps() / "notes.txt.desktop").string()},
      {stray.string(), "Application not found: " + stray.string()},
      {"/etc/passwd", "Application not found: /etc/passwd"},
      {"org.example.plain", "Icon extraction failed: No icon found in " + plain.string()},
      {"org.example.lost", "Icon extraction failed: No icon found in " +
                               (f.user_apps() / "org.example.lost.desktop").string()},
  };
  for (const Case& c : cases) {
    auto extracted = extract_app_icon(c.identifier, out);
    ASSERT_FALSE(extracted) << c.identifier;
    EXPECT_EQ(extracted.error().display(), c.message);
    // All cases share one output path, so a file left behind by a failure would show here.
    EXPECT_FALSE(fs::exists(out));
  }

  // This entry and its icon do resolve, which leaves the missing parent directory as the cause of
  // the failure.
  auto unwritable = extract_app_icon("org.example.red", f.home() / "missing-dir" / "x.png");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind, AppIconError::Kind::IconExtraction);

  EXPECT_EQ(AppIconError::json("j").display(), "JSON error: j");
  EXPECT_EQ((AppIconError{AppIconError::Kind::Image, "i"}.display()), "Image processing error: i");
}

}  // namespace
}  // namespace murmurpad::styles
