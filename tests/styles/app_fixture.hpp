// Desktop entries and an icon theme of a test's own: XDG_DATA_HOME is the user's data directory
// of a temporary HOME, XDG_DATA_DIRS one "system" directory beside it, and PATH a bin directory
// for the programs the entries start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::styles::testing_fixture {

class AppFixture {
 public:
  AppFixture();

  std::filesystem::path user_apps() const;
  std::filesystem::path system_apps() const;
  const std::filesystem::path& bin() const { return bin_; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_dir() const { return home_.data_dir(); }

  // Writes <dir>/<id>.desktop; `extra` lines go into the group as they stand.
  std::filesystem::path add_entry(const std::filesystem::path& dir, const std::string& id,
                                  const std::string& name, const std::string& extra = "");
  // An executable script in bin().
  std::filesystem::path add_program(const std::string& name);

  // Theme icons in the user's hicolor theme: a 48 px PNG of one colour and a scalable SVG.
  void add_png_icon(const std::string& name, unsigned rgb);
  void add_svg_icon(const std::string& name, const std::string& fill);

 private:
  murmurpad::testing::TempHome home_;
  std::filesystem::path bin_;
  murmurpad::testing::ScopedEnv data_dirs_;
  murmurpad::testing::ScopedEnv path_;
};

// Width, height and the RGB of the centre pixel of a PNG file.
struct PngFacts {
  int width = 0;
  int height = 0;
  unsigned centre_rgb = 0;
};
std::optional<PngFacts> read_png(const std::filesystem::path& path);

}  // namespace murmurpad::styles::testing_fixture
