/*
 * Tests which paths and addresses the page-facing scopes let through. ScopesTest lays out files
 * and symbolic links in a temporary home, and its tests put paths to fs_scope() and
 * asset_protocol_scope(), which judge a path by where it really leads and not by its spelling. The
 * opener's URL scope goes by the start of the address and needs no files. The last test covers the
 * patterns themselves, where an unknown form ends the process instead of being ignored.
 */
#include "frontend/scopes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::frontend {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Gives each test a fresh directory tree with links that stay inside the data directory and links
// that leave it, so that a check on the path's text alone would give wrong answers.
class ScopesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(data / "settings.txt", "x");
    testing::write_file(data / "app_icons/com.example.png", "png");
    testing::write_file(home.path() / "private.txt", "secret");
    // A sibling whose name starts with the data directory's name.
    testing::write_file(data.string() + "-other/file.txt", "x");
    fs::create_directories(home.path() / "outside");
    // Three kinds of link: a file link that leaves the data directory, one that stays inside it,
    // and a directory link through which even a name that does not exist leads outside.
    fs::create_symlink(home.path() / "private.txt", data / "link-out");
    fs::create_symlink(data / "settings.txt", data / "link-in");
    fs::create_directory_symlink(home.path() / "outside", data / "dir-out");
  }

  // Must stay declared before data, whose initial value is read from it; members are initialised
  // in the order of declaration.
  TempHome home;
  fs::path data = home.data_dir();
};

// The pages' file-system access reaches the icons only: the rest of the data directory holds
// the key files.
TEST_F(ScopesTest, FileSystemScopeKeepsToTheIconDirectory) {
  testing::write_file(data / "groq_api_key.txt", "gsk_secret");
  testing::write_file(data / "app_icons_old/file.png", "x");
  // This link sits in the allowed directory but points at a key file beside it, so its location
  // alone must not be enough.
  fs::create_symlink(data / "groq_api_key.txt", data / "app_icons/key.png");
  // Allowed paths may be missing on disk, or contain "." and ".." as long as they end up in
  // app_icons. Refused are paths that only share the prefix, such as app_icons_old, links to
  // elsewhere, and relative or empty paths.
  const struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {data / "app_icons", true},
      {data / "app_icons/", true},
      {data / "app_icons/com.example.png", true},
      {data / "app_icons/not-yet-written.png", true},
      {data / "app_icons/./com.example.png", true},
      {data / "../com.murmurpad.app/app_icons/com.example.png", true},
      {data, false},
      {data / "", false},
      {data / "settings.txt", false},
      {data / "groq_api_key.txt", false},
      {data / "app_icons/../groq_api_key.txt", false},
      {data / "app_icons/key.png", false},
      {data / "app_icons_old/file.png", false},
      {data / "link-in", false},
      {data / "..", false},
      {data / "../private.txt", false},
      {data / "app_icons/../../../../private.txt", false},
      {data.string() + "-other/file.txt", false},
      {data / "link-out", false},
      {data / "dir-out/anything", false},
      {home.path() / "private.txt", false},
      {"/", false},
      {"/etc/passwd", false},
      {"app_icons/com.example.png", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) {
    EXPECT_EQ(fs_scope().allows(path), allowed) << path;
  }
}

TEST_F(ScopesTest, CheckAnswersTheCanonicalPathOrTheRefusal) {
  EXPECT_EQ(fs_scope().check(data / "app_icons/../app_icons/com.example.png"),
            fs::canonical(data / "app_icons/com.example.png"));
  // Starts inside the allowed directory as text but resolves to settings.txt in the data
  // directory. The error quotes the path as it was given, not the resolved one.
  const fs::path escape = data / "app_icons/../settings.txt";
  Result<fs::path> refused = fs_scope().check(escape);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "path not allowed on the configured scope: " + escape.string());
}

TEST_F(ScopesTest, EntryCheckLooksAtALinkItselfButNotThroughIt) {
  fs::create_symlink(home.path() / "private.txt", data / "app_icons/link-out");
  // The expected value resolves only the directory part and keeps the link's own name. Calling
  // canonical on the whole path would follow the link to private.txt.
  EXPECT_EQ(fs_scope().check_entry(data / "app_icons/link-out"),
            fs::canonical(data) / "app_icons/link-out");
  EXPECT_FALSE(fs_scope().check_entry(data / "link-out"));
  // Only the last component is left unresolved: dir-out is followed as a parent, and the entry
  // then lies outside the scope.
  EXPECT_FALSE(fs_scope().check_entry(data / "dir-out/anything"));
  EXPECT_FALSE(fs_scope().check_entry(data / "app_icons/../private.txt"));
  // A final ".." names the data directory, which is refused, while a final "." names app_icons
  // itself, which the scope includes.
  EXPECT_FALSE(fs_scope().check_entry(data / "app_icons/.."));
  EXPECT_TRUE(fs_scope().check_entry(data / "app_icons/."));
}

TEST_F(ScopesTest, DataDirectoryReachedThroughALinkedHome) {
  // The data home is a symbolic link: both spellings of a file are the same file.
  const fs::path real = home.path() / "real-share";
  fs::create_directories(real / "com.murmurpad.app/app_icons");
  testing::write_file(real / "com.murmurpad.app/app_icons/a.png", "a");
  fs::create_directory_symlink(real, home.path() / "linked-share");
  // From here on the data directory is the one below linked-share. The member data was worked out
  // earlier and still names the old directory, which is why its icon is refused at the end.
  testing::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "linked-share").string());
  EXPECT_TRUE(fs_scope().allows(home.path() / "linked-share/com.murmurpad.app/app_icons/a.png"));
  EXPECT_TRUE(fs_scope().allows(real / "com.murmurpad.app/app_icons/a.png"));
  EXPECT_FALSE(fs_scope().allows(data / "app_icons/com.example.png"));
}

TEST_F(ScopesTest, AssetProtocolServesBelowDataAndResourceDirectories) {
  Result<fs::path> resources = resource_directory();
  ASSERT_TRUE(resources);
  EXPECT_TRUE(resources->is_absolute());
  const struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {data / "app_icons/com.example.png", true},
      {data / ".hidden", true},
      {*resources / "icons/32x32.png", true},
      {data, false},
      {*resources, false},
      {data / "link-out", false},
      {home.path() / "private.txt", false},
      {resources->parent_path() / "other/file", false},
  };
  for (const auto& [path, allowed] : cases) {
    EXPECT_EQ(asset_protocol_scope().allows(path), allowed) << path;
  }
}

TEST(OpenerScope, TakesMailPhoneAndWebAddressesOnly) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://murmurpad.app/help", true},
      {"http://localhost:8080/", true},
      {"mailto:support@murmurpad.app", true},
      {"tel:+4930123456", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"ftp://example.com/", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"xterm", false},
      {"https:example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(opener_scope().allows(url), allowed) << url;
  }
}

TEST(ScopePatterns, OnlyTheKnownFormsAreAccepted) {
  // The expected message is a regular expression, hence the escaped dollar and stars. The
  // statement runs in a child process, so its death does not end the test run.
  EXPECT_DEATH(PathScope({"$HOME/**"}), "unsupported path scope pattern: \\$HOME/\\*\\*");
  EXPECT_DEATH(PathScope({"$APPDATA/*.png"}), "unsupported path scope pattern");
  EXPECT_DEATH(PathScope({"$APPDATA/../x/**"}), "unsupported path scope pattern");
  EXPECT_DEATH(PathScope({"$APPDATA/"}), "unsupported path scope pattern");
  EXPECT_DEATH(PathScope({"$APPDATAX/**"}), "unsupported path scope pattern");
  EXPECT_DEATH(UrlScope({"https://"}), "unsupported URL scope pattern: https://");
}

}  // namespace
}  // namespace murmurpad::frontend
