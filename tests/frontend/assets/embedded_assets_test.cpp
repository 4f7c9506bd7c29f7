// The table built into the program against the front end as this build directory built it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frontend/asset_request.hpp"
#include "frontend/asset_table.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::frontend {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kBuilt = murmurpad::testing::kUiBuildDir;

// The placeholder makes an unreadable file show up as a content mismatch instead of passing for an
// empty one.
std::string built_file(const fs::path& path) {
  return testing::read_file(path).value_or("<unreadable>");
}

// Keys have the form the table uses: a leading slash, then the path relative to the build folder
// with forward slashes. Directories are skipped.
std::map<std::string, fs::path> built_files() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kBuilt)) {
    if (entry.is_regular_file()) {
      files["/" + fs::relative(entry.path(), kBuilt).generic_string()] = entry.path();
    }
  }
  return files;
}

// Recomputes a script's hash independently of the generator. Each pass removes the CR of the first
// CR LF pair left, so a lone CR stays. The 32-byte digest encodes to 44 Base64 characters plus a
// terminating zero, which fits the buffer; with the 8-character prefix and the closing quote the
// result is 53 characters long.
std::string sha256_source(const Bytes& data) {
  std::string text(data.begin(), data.end());
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string served(std::string_view path) {
  auto answer = serve_asset(path);
  EXPECT_TRUE(answer) << path;
  return answer ? text_of(answer->bytes) : std::string();
}

// Three checks together make the match exact: no key occurs twice, each built file decodes to its
// bytes on disk, and the two key sets are equal, which also catches an entry that has no file.
TEST(EmbeddedAssets, HoldEveryBuiltFileWithItsExactBytes) {
  const auto files = built_files();
  ASSERT_TRUE(files.contains("/index.html"));
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : embedded_assets().assets()) {
    EXPECT_TRUE(keys.insert(std::string(asset.key)).second) << "duplicate key " << asset.key;
  }
  std::set<std::string> built_keys;
  for (const auto& [key, path] : files) {
    built_keys.insert(key);
    auto bytes = get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(text_of(*bytes), built_file(path)) << key;
  }
  EXPECT_EQ(keys, built_keys);
}

TEST(EmbeddedAssets, CarryTheHashOfEveryScriptInWalkOrder) {
  // The build directory is walked with names in descending order: page modules, entry
  // modules, chunks, and the environment module last.
  auto rank = [](const std::string& key) {
    for (const auto& [prefix, value] : {std::pair{"/_app/immutable/nodes/", 0},
                                        {"/_app/immutable/entry/", 1},
                                        {"/_app/immutable/chunks/", 2}}) {
      if (key.starts_with(prefix)) return value;
    }
    return 3;
  };
  std::vector<std::string> scripts;
  for (const auto& [key, path] : built_files()) {
    if (key.ends_with(".js")) scripts.push_back(key);
  }
  std::sort(scripts.begin(), scripts.end(), [&](const std::string& a, const std::string& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a > b;
  });
  ASSERT_EQ(scripts.back(), "/_app/env.js");

  std::vector<std::string> expected;
  // The hash is taken over the decoded bytes from the table, and comparing whole vectors checks
  // order and count as well as the values.
  for (const std::string& key : scripts) expected.push_back(sha256_source(*get(key)));
  std::vector<std::string> carried;
  for (const ScriptHash& hash : script_hashes()) {
    EXPECT_EQ(hash.value.size(), 53u) << hash.value;
    carried.emplace_back(hash.value);
  }
  EXPECT_EQ(carried, expected);
  EXPECT_TRUE(page_script_hashes("/index.html").empty());
}

TEST(EmbeddedAssets, ServeOneShellForBothWindowsAndUnknownRoutes) {
  const std::string shell = built_file(kBuilt / "index.html");
  ASSERT_THAT(shell, ::testing::HasSubstr("<!doctype html>"));
  // The bubble paths reach their own entry, whose bytes equal the shell's, while "/settings" and
  // "/no/such/file.js" match no file and get the shell through the fallback.
  for (std::string_view path : {"/", "", "/index.html", "/bubble", "/bubble/", "/bubble.html",
                                "/settings", "/no/such/file.js"}) {
    EXPECT_EQ(served(path), shell) << path;
  }
  // Both names share one stored block.
  const EmbeddedAsset* index = nullptr;
  const EmbeddedAsset* bubble = nullptr;
  for (const EmbeddedAsset& asset : embedded_assets().assets()) {
    if (asset.key == "/index.html") index = &asset;
    if (asset.key == "/bubble.html") bubble = &asset;
  }
  ASSERT_TRUE(index && bubble);
  // Equal addresses, not just equal bytes, show that the data is stored once.
  EXPECT_EQ(index->data.data(), bubble->data.data());
  EXPECT_EQ(serve_asset("/bubble")->content_type, "text/html");
}

TEST(EmbeddedAssets, ServeTheBuildVersionAndScriptsWithTheirTypes) {
  const std::string version = served("/_app/version.json");
  EXPECT_EQ(version, built_file(kBuilt / "_app/version.json"));
  // regex_match has to cover the whole text, so even a line end after the closing brace would
  // fail, as would a version with anything but digits.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\{"version":"\d+"\})"))) << version;
  EXPECT_EQ(serve_asset("/_app/version.json")->content_type, "application/json");
  EXPECT_EQ(served("/_app/env.js"), "export const env={}");
  EXPECT_EQ(serve_asset("/_app/env.js")->content_type, "text/javascript");
  EXPECT_EQ(serve_asset("/favicon.png")->content_type, "image/png");
}

TEST(EmbeddedAssets, ShellBootsFromAFileWithoutInlineScript) {
  const std::string shell = served("/");
  // The group captures the script's path, which is then requested like any other. An unknown path
  // is answered with the shell instead of an error, so a successful answer alone would not prove
  // that the boot file exists; its content is checked too.
  const std::regex boot(R"re(<script src="(/_app/immutable/entry/boot\.[^"]+\.js)"></script>)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(shell, match, boot)) << shell;
  EXPECT_EQ(shell.find("<script>"), std::string::npos);
  EXPECT_THAT(served(match[1].str()), ::testing::HasSubstr("kit.start(app, element)"));
}

}  // namespace
}  // namespace murmurpad::frontend
