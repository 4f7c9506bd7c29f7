// The generator of the embedded table, run as the build runs it, over small front ends made here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::frontend {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Generated {
  os::ProcessResult process;
  std::string source;
};

// The output is read into the result before the temporary folder goes out of scope. A tool that
// can't be run is recorded as a test failure and yields a default result; a missing output file
// reads as an empty source, which the refusal test relies on.
Generated generate(const std::filesystem::path& built) {
  testing::TempDir out;
  const auto output = out.path() / "embedded_assets.cpp";
  auto run =
      os::run_process({murmurpad::testing::kAssetTableTool, built.string(), output.string()});
  EXPECT_TRUE(run) << (run ? "" : run.error());
  return {run ? *run : os::ProcessResult{}, testing::read_file(output).value_or("")};
}

// The position of a text in the source, for checking the order of entries.
std::size_t at(const std::string& source, std::string_view text) {
  const auto position = source.find(text);
  // A missing text is a non-fatal failure, since a fatal assertion can't be used in a function
  // that returns a value. The caller then gets npos, the largest position, and goes on comparing.
  EXPECT_NE(position, std::string::npos) << text;
  return position;
}

TEST(AssetTableTool, ListsFilesAndScriptHashesInWalkOrder) {
  testing::TempDir built;
  const auto& root = built.path();
  testing::write_file(root / "index.html", "<!doctype html>");
  testing::write_file(root / "bubble.html", "<!doctype html>");
  testing::write_file(root / "_app/env.js", "x\r");
  // This file and the entry module below differ only in their line ends. They therefore need
  // separate data blocks but produce the same script hash, which has to appear twice in the list.
  testing::write_file(root / "_app/immutable/chunks/A1.js",
                      "export const a = 1;\r\nexport const b = 2;\r\n");
  testing::write_file(root / "_app/immutable/entry/app.B2.js",
                      "export const a = 1;\nexport const b = 2;\n");
  testing::write_file(root / "_app/immutable/nodes/0.C3.js", "export {};");
  testing::write_file(root / "_app/version.json", R"({"version":"1"})");

  const auto generated = generate(root);
  ASSERT_TRUE(generated.process.success()) << generated.process.stderr_data;
  const std::string& source = generated.source;

  // Entries: each directory's names in descending order, depth first.
  const std::size_t version = at(source, "{\"/_app/version.json\", kBlock");
  const std::size_t node = at(source, "{\"/_app/immutable/nodes/0.C3.js\", kBlock");
  const std::size_t entry = at(source, "{\"/_app/immutable/entry/app.B2.js\", kBlock");
  const std::size_t chunk = at(source, "{\"/_app/immutable/chunks/A1.js\", kBlock");
  const std::size_t env = at(source, "{\"/_app/env.js\", kBlock");
  const std::size_t index = at(source, "{\"/index.html\", kBlock");
  EXPECT_LT(index, version);  // "index.html" sorts above "_app"
  EXPECT_LT(version, node);
  EXPECT_LT(node, entry);
  EXPECT_LT(entry, chunk);
  EXPECT_LT(chunk, env);

  // Line ends CR LF hash as LF; a lone CR stays.
  const std::string same = "{\"'sha256-+/vPFSKA9EkyTetR9gdo2NqGpHhxWikp6ipd4xasw7M='\"}";
  const std::size_t first = at(source, same);
  // The search resumes one character past the first hit, so it finds the second copy rather than
  // the same one again.
  const std::size_t second = source.find(same, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(at(source, "kScriptHashes[]"), first);
  EXPECT_LT(second, at(source, "{\"'sha256-iW39rOzN4XkMZdXPMqpi1TSUeJLbjK+RbsSZ+E8645g='\"}"));

  // The two shells share one data block; six distinct files make six blocks.
  EXPECT_THAT(source, HasSubstr("kBlock5[]"));
  EXPECT_THAT(source, Not(HasSubstr("kBlock6[]")));
  // Returns the entry from its opening brace up to, but without, the closing one. The comparison
  // below cuts off the brace and the quoted key, 14 characters for "/index.html" and 15 for the
  // one-letter-longer "/bubble.html", so that only the block name is compared.
  const auto block_of = [&](std::string_view key) {
    const std::size_t start = at(source, std::string("{\"") + std::string(key) + "\", kBlock");
    return source.substr(start, source.find('}', start) - start);
  };
  EXPECT_EQ(block_of("/index.html").substr(14), block_of("/bubble.html").substr(15));
}

// Quotes, backslashes, question marks and non-ASCII bytes become three-digit octal escapes, while
// the space stays. An octal escape ends after three digits, so the b after \042 remains a separate
// character. With no scripts in the build, the table gets an empty hash list.
TEST(AssetTableTool, EscapesKeysThatAreNotPlainText) {
  testing::TempDir built;
  testing::write_file(built.path() / "index.html", "shell");
  testing::write_file(built.path() / "a \"b\"\\ü?.txt", "odd");
  const auto generated = generate(built.path());
  ASSERT_TRUE(generated.process.success()) << generated.process.stderr_data;
  EXPECT_THAT(generated.source, HasSubstr(R"("/a \042b\042\134\303\274\077.txt")"));
  EXPECT_THAT(generated.source, HasSubstr("constexpr AssetTable kTable(kAssets, {});"));
}

// Other files do not make up for a missing index.html: the tool exits with 1, explains itself on
// stderr and leaves no source text behind.
TEST(AssetTableTool, RefusesABuildWithoutPageShell) {
  testing::TempDir built;
  testing::write_file(built.path() / "_app/version.json", "{}");
  const auto generated = generate(built.path());
  EXPECT_EQ(generated.process.exit_code, 1);
  EXPECT_THAT(generated.process.stderr_data, HasSubstr("the front-end build is incomplete"));
  EXPECT_EQ(generated.source, "");
}

}  // namespace
}  // namespace murmurpad::frontend
