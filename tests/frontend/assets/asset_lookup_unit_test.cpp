// The serving rules over a small table made here, where damaged streams and missing shells can
// be set up.
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/asset_request.hpp"
#include "log/log.hpp"

namespace murmurpad::frontend {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The buffer starts at the encoder's worst-case size. The encoder reads size as the room available
// and overwrites it with the length written, so the final resize cuts the block to exactly the
// stream; leftover bytes would make it a damaged one, as the trailing-byte case below shows.
Bytes compressed(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A table whose data outlives the spans that point into it.
class Fixture {
 public:
  // Stores the data as given, so a test can plant bytes that are no Brotli stream; add_file
  // compresses first. Key and block are pushed together because table() pairs them by index.
  void add(std::string key, Bytes data) {
    keys_.push_back(std::move(key));
    blocks_.push_back(std::move(data));
  }
  void add_file(std::string key, std::string_view text) { add(std::move(key), compressed(text)); }
  // The entries refer to keys_ and blocks_, so the fixture must outlive the table. Adding a file
  // may move the stored strings, and a second call refills assets_; after either, use only a newly
  // made table. Entries keep the order of adding, which is not sorted by key, and the table
  // carries no script hashes.
  AssetTable table() {
    assets_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) assets_.push_back({keys_[i], blocks_[i]});
    return AssetTable(assets_, {});
  }

 private:
  std::vector<std::string> keys_;
  std::vector<Bytes> blocks_;
  std::vector<EmbeddedAsset> assets_;
};

constexpr std::string_view kShell = "<!doctype html><title>shell</title>";

class AssetLookup : public ::testing::Test {
 protected:
  // The keys include traps: "/notes.json.html" would answer only if the ".html" fallback were
  // tried before the path itself, and "/%zz" is a name that looks like an escape.
  void SetUp() override {
    files_.add_file("/index.html", kShell);
    files_.add_file("/bubble.html", "<!doctype html><title>bubble</title>");
    files_.add_file("/docs/index.html", "docs index");
    files_.add_file("/notes.json", "[]");
    files_.add_file("/notes.json.html", "never reached");
    files_.add_file("/_app/immutable/entry/app.ABC.js", "export {}");
    files_.add_file("/a b/ü.txt", "spaced");
    files_.add_file("/%zz", "literal percent");
  }

  // Builds the table anew on each call, so a file added in a test body is found. An error comes
  // back as text with a prefix, which makes it fail the comparison with a readable message.
  std::string served(std::string_view path) {
    auto table = files_.table();
    auto answer = serve_asset(table, path);
    if (!answer) return "error: " + answer.error();
    return std::string(answer->bytes.begin(), answer->bytes.end());
  }

  Fixture files_;
};

// A path is tried as it is, then with ".html", then as a folder's index.html, and last as the
// shell. "/docs" misses on "/docs" and "/docs.html" and is answered by "/docs/index.html";
// "/settings" misses on all three and gets the shell. Escapes are decoded before the lookup, with
// hex digits in either case, and a slash at the end makes no difference.
TEST_F(AssetLookup, RequestPathsResolveToTheirFiles) {
  struct Case {
    std::string_view path;
    std::string_view body;
  };
  const Case cases[] = {
      {"", kShell},
      {"/", kShell},
      {"/index.html", kShell},
      {"/bubble", "<!doctype html><title>bubble</title>"},
      {"/bubble/", "<!doctype html><title>bubble</title>"},
      {"/bubble.html", "<!doctype html><title>bubble</title>"},
      {"/docs", "docs index"},
      {"/docs/", "docs index"},
      {"/notes.json", "[]"},  // the path itself wins over the ".html" fallback
      {"/_app/immutable/entry/app.ABC.js", "export {}"},
      {"/a%20b/%C3%BC.txt", "spaced"},
      {"/%61%20b/%c3%bc.txt", "spaced"},
      {"/%zz", "literal percent"},  // not an escape: kept as it is
      {"/settings", kShell},
      {"/settings/privacy/", kShell},
      {"/_app/immutable/chunks/missing.js", kShell},
      {"/%C3", kShell},  // a lone lead byte becomes U+FFFD and names no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(served(c.path), c.body) << "path " << c.path;
  }
}

// %FF decodes to a byte that can't occur in UTF-8. It turns into U+FFFD, whose UTF-8 form EF BF BD
// is what the stored key contains.
TEST_F(AssetLookup, InvalidUtf8IsReplacedBeforeTheLookup) {
  files_.add_file("/bad\xEF\xBF\xBD.txt", "replaced");
  EXPECT_EQ(served("/bad%FF.txt"), "replaced");
}

// The capture has to exist before the request. One request that ends at the shell leaves three
// messages, one for each step taken, with the name logged without its leading slash.
TEST_F(AssetLookup, EachFallbackIsLoggedAtDebugLevel) {
  log::ScopedCapture capture;
  EXPECT_EQ(served("/settings"), kShell);
  EXPECT_TRUE(
      capture.contains(log::Level::debug, "Asset `settings` not found; fallback to settings.html"));
  EXPECT_TRUE(capture.contains(log::Level::debug, "fallback to settings/index.html"));
  EXPECT_TRUE(capture.contains(log::Level::debug, "fallback to index.html"));
}

// Three kinds of damage: bytes that were never compressed, a stream cut in half, and a complete
// stream followed by one extra byte. The last shows that decoding must end exactly at the end of
// the block.
TEST_F(AssetLookup, ADamagedStreamCountsAsMissing) {
  Bytes truncated = compressed("a long enough text for a truncated brotli stream to end early");
  truncated.resize(truncated.size() / 2);
  Bytes trailing = compressed("whole");
  trailing.push_back(0);

  Fixture files;
  files.add_file("/index.html", kShell);
  files.add("/garbage.js", bytes_of("not brotli at all \x01\x02\x03"));
  files.add("/truncated.js", truncated);
  files.add("/trailing.js", trailing);
  files.add("/report", bytes_of("\xff\xff"));
  files.add_file("/report.html", "the report page");
  auto table = files.table();

  // The table itself reports nothing for the damaged key, so the request goes on through the
  // fallbacks. No ".html" or folder variant of these names exists, which leaves the shell.
  for (std::string_view key : {"/garbage.js", "/truncated.js", "/trailing.js"}) {
    EXPECT_EQ(table.get(key), std::nullopt) << key;
    auto answer = serve_asset(table, key);
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(std::string(answer->bytes.begin(), answer->bytes.end()), kShell) << key;
  }
  // The next candidate is tried, not only the shell.
  auto report = serve_asset(table, "/report");
  ASSERT_TRUE(report);
  EXPECT_EQ(std::string(report->bytes.begin(), report->bytes.end()), "the report page");
}

TEST(AssetLookupWithoutShell, AnswersAnErrorAndLogsIt) {
  Fixture files;
  files.add_file("/_app/version.json", "{}");
  // The shell is present but can't be decoded, so the last candidate fails as well and the request
  // ends in an error. Files that do decode are still served from the same table.
  files.add("/index.html", bytes_of("damaged"));
  auto table = files.table();
  log::ScopedCapture capture;

  auto answer = serve_asset(table, "/missing/page");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Asset not found: missing/page");
  EXPECT_TRUE(capture.contains(log::Level::error, "Asset not found: missing/page"));
  EXPECT_TRUE(serve_asset(table, "/_app/version.json"));
}

TEST(AssetLookupGet, DecodesIntoANewBufferEachCall) {
  const std::string big(300000, 'x');  // far larger than the first output buffer
  Fixture files;
  files.add_file("/big.txt", big);
  auto table = files.table();
  auto first = table.get("/big.txt");
  auto second = table.get("/big.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::string(first->begin(), first->end()), big);
  EXPECT_EQ(*first, *second);
  // Both results are alive here, so different addresses prove that the second call did not hand
  // out the first one's buffer.
  EXPECT_NE(first->data(), second->data());
  EXPECT_EQ(table.get("/BIG.txt"), std::nullopt);  // keys match exactly
  EXPECT_EQ(table.get("big.txt"), std::nullopt);
  EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
}

// For images the data outranks the name: JPEG data in a .png file is served as image/jpeg. With no
// data to look at, "/empty.png" falls back to its extension, and a name without an extension gets
// the generic binary type.
TEST(ContentType, FollowsTheFileKindAndTheImageData) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
  const Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'};
  const Bytes text = bytes_of("text");
  struct Case {
    std::string_view path;
    // A reference is enough: the Bytes{} temporary in the "/empty.png" row is bound during brace
    // initialisation of the array, which extends its life to that of cases.
    const Bytes& bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", text, "text/html"},
      {"/_app/immutable/entry/app.X.js", text, "text/javascript"},
      {"/_app/immutable/assets/0.X.css", text, "text/css"},
      {"/_app/version.json", text, "application/json"},
      {"/logo.svg", text, "image/svg+xml"},
      {"/favicon.png", png, "image/png"},
      {"/_app/immutable/assets/groq.X.png", jpeg, "image/jpeg"},
      {"/photo.jpg", jpeg, "image/jpeg"},
      {"/photo.JPG", jpeg, "image/jpeg"},
      {"/mislabelled.jpg", png, "image/png"},
      {"/empty.png", Bytes{}, "image/png"},
      {"/robots", text, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
  }
}

}  // namespace
}  // namespace murmurpad::frontend
