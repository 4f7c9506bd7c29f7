/*
 * Checks which files the icon lookup hands out for a path a page asks for, and that the page
 * policy lets such images load. The fixture builds a data directory with icons, secrets and links,
 * and the tests pass paths to host::app_icon_file, which gives either the canonical file or an
 * error text. The last test needs no files and reads the policy string alone.
 */
#include "host/icon_scheme.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/content_policy.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;

class IconSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    murmurpad::testing::write_file(icons / "firefox.png", "\x89PNG");
    murmurpad::testing::write_file(icons / "nested/deep.png", "\x89PNG");
    murmurpad::testing::write_file(icons / "notes.txt", "text");
    // This has an image name but lies beside the icon directory, so the extension cannot be what
    // refuses it.
    murmurpad::testing::write_file(data / "groq.key.png", "secret");
    murmurpad::testing::write_file(data / "api_keys.json", "{\"groq\":\"secret\"}");
    murmurpad::testing::write_file(home.path() / "outside.png", "\x89PNG");
    fs::create_symlink(home.path() / "outside.png", icons / "link-out.png");
    fs::create_symlink(data / "api_keys.json", icons / "keys.png");
    fs::create_symlink(icons / "firefox.png", icons / "alias.png");
  }

  murmurpad::testing::TempHome home;
  // Members initialize in declaration order: data needs home, and icons needs data.
  fs::path data = home.data_dir();
  fs::path icons = data / "app_icons";
};

TEST_F(IconSchemeTest, ServesAnIconOfTheIconDirectoryByItsAbsolutePath) {
  EXPECT_EQ(host::app_icon_file(data, (icons / "firefox.png").string()),
            fs::canonical(icons / "firefox.png"));
  // A link that stays inside the icon directory is the file it names.
  EXPECT_EQ(host::app_icon_file(data, (icons / "alias.png").string()),
            fs::canonical(icons / "firefox.png"));
  // Pages escape names the way URLs need them.
  murmurpad::testing::write_file(icons / "Visual Studio Code.png", "\x89PNG");
  EXPECT_TRUE(host::app_icon_file(data, icons.string() + "/Visual%20Studio%20Code.png"));
}

TEST_F(IconSchemeTest, RefusesEveryPathThatIsNotAnIconOfTheIconDirectory) {
  // Dot segments and doubled slashes are refused even where they lead to a real icon, as
  // "/./firefox.png" does, and so is a subdirectory's icon.
  const std::string refused[] = {
      (data / "api_keys.json").string(),
      (data / "groq.key.png").string(),
      icons.string() + "/../groq.key.png",
      icons.string() + "/%2e%2e/groq.key.png",
      icons.string() + "/./firefox.png",
      icons.string() + "//firefox.png",
      (icons / "link-out.png").string(),
      (icons / "keys.png").string(),
      (icons / "nested/deep.png").string(),
      (icons / "notes.txt").string(),
      (icons / "missing.png").string(),
      (home.path() / "outside.png").string(),
      "app_icons/firefox.png",
      icons.string() + "/firefox.png%00.txt",
      "/etc/passwd",
  };
  for (const std::string& path : refused) {
    // The error text exists only when no file was given, so the assertion ends the test before it
    // is read.
    const auto file = host::app_icon_file(data, path);
    ASSERT_FALSE(file) << path << " gave " << file->string();
    EXPECT_TRUE(file.error().starts_with("Icon path refused: ")) << file.error();
  }
}

TEST_F(IconSchemeTest, RefusesEverythingWhileTheIconDirectoryIsMissing) {
  fs::remove_all(icons);
  murmurpad::testing::write_file(data / "x.png", "\x89PNG");
  EXPECT_FALSE(host::app_icon_file(data, (data / "x.png").string()));
}

TEST(IconSchemePolicyTest, PagesMayShowImagesOfTheIconScheme) {
  const std::string policy = host::page_content_security_policy();
  // The closing semicolon is part of the search, so another source added after murmurpad-icon:
  // fails here.
  EXPECT_NE(policy.find("img-src 'self' data: blob: murmurpad-icon:;"), std::string::npos)
      << policy;
}

}  // namespace
}  // namespace murmurpad::plugins
