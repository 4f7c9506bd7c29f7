// The front end's build step as the build runs it (cmake/frontend_build.cmake), over a small
// front end whose npm is a script that counts its builds: a build of the same sources is copied
// from the cache, any change to them builds again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::frontend {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// `npm ci` makes node_modules; `npm run --silent build` copies the page into the output folder
// and notes the build, or fails when the page asks it to.
constexpr std::string_view kFakeNpm = R"(#!/bin/sh
case "$1" in
  ci) mkdir -p node_modules ;;
  run)
    grep -q FAIL src/page.html && exit 3
    mkdir -p "$MURMURPAD_UI_OUT_DIR/_app" && cp src/page.html "$MURMURPAD_UI_OUT_DIR/index.html"
    echo "$MURMURPAD_UI_BINDINGS" > "$MURMURPAD_UI_OUT_DIR/_app/bindings.txt"
    echo built >> ../builds.log ;;
esac
)";

class FrontendBuildCache : public ::testing::Test {
 protected:
  FrontendBuildCache() {
    write_file(npm_, kFakeNpm);
    fs::permissions(npm_, fs::perms::owner_all);
    write_file(ui_ / "package-lock.json", "{}");
    write_file(ui_ / "src/page.html", "first page");
    write_file(bindings_, "export const commands = [];");
  }

  // One run of the build step into a fresh output folder; its output, or nullopt when it failed.
  std::optional<std::string> build(const fs::path& cache) {
    const fs::path out = scratch_.path() / ("out" + std::to_string(++runs_));
    os::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    auto run = os::run_process(
        {testing::kCmakeProgram, "-DUI_DIR=" + ui_.string(), "-DNPM=" + npm_.string(),
         "-DOUT_DIR=" + out.string(), "-DWORK_DIR=.svelte-kit/test",
         "-DBINDINGS=" + bindings_.string(), "-DCACHE_DIR=" + cache.string(),
         "-DINSTALL_STAMP=" + (scratch_.path() / "install.stamp").string(),
         "-DSTAMP=" + (scratch_.path() / "build.stamp").string(), "-P",
         testing::kFrontendBuildScript},
        options);
    EXPECT_TRUE(run) << (run ? "" : run.error());
    if (!run || !run->success()) return std::nullopt;
    return read_file(out / "index.html");
  }

  int builds() const {
    const std::string log = read_file(scratch_.path() / "builds.log").value_or("");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    if (!fs::exists(cache_)) return found;
    for (const auto& entry : fs::directory_iterator(cache_)) found.push_back(entry.path());
    return found;
  }

  testing::TempDir scratch_;
  const fs::path ui_ = scratch_.path() / "ui";
  const fs::path npm_ = scratch_.path() / "npm";
  const fs::path bindings_ = scratch_.path() / "bindings/command_bindings.ts";
  const fs::path cache_ = scratch_.path() / "cache";
  int runs_ = 0;
};

TEST_F(FrontendBuildCache, TheSameSourcesAreCopiedAndAnyChangeBuildsAgain) {
  EXPECT_EQ(build(cache_), "first page");
  EXPECT_EQ(builds(), 1);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_TRUE(fs::exists(entries()[0] / "complete"));
  EXPECT_TRUE(fs::exists(entries()[0] / "_app/bindings.txt"));

  // Another output folder (another checkout or build directory): copied, nested files too.
  EXPECT_EQ(build(cache_), "first page");
  EXPECT_EQ(builds(), 1);
  EXPECT_TRUE(fs::exists(scratch_.path() / "out2/_app/bindings.txt"));
  EXPECT_FALSE(fs::exists(scratch_.path() / "out2/complete"));

  // Tests, notes and installed packages are no input of the build.
  write_file(ui_ / "src/page.test.ts", "test('x', () => {});");
  write_file(ui_ / "README.md", "notes");
  write_file(ui_ / "node_modules/some-package/index.js", "changed");
  EXPECT_EQ(build(cache_), "first page");
  EXPECT_EQ(builds(), 1);

  // A source, a new file and the command bindings are.
  write_file(ui_ / "src/page.html", "second page");
  EXPECT_EQ(build(cache_), "second page");
  EXPECT_EQ(builds(), 2);
  write_file(ui_ / "static/icon.svg", "<svg/>");
  EXPECT_EQ(build(cache_), "second page");
  EXPECT_EQ(builds(), 3);
  write_file(bindings_, "export const commands = ['get_platform'];");
  EXPECT_EQ(build(cache_), "second page");
  EXPECT_EQ(builds(), 4);
  EXPECT_EQ(entries().size(), 4u);

  // Without a cache every run builds.
  EXPECT_EQ(build(""), "second page");
  EXPECT_EQ(build(""), "second page");
  EXPECT_EQ(builds(), 6);
}

TEST_F(FrontendBuildCache, AFailedBuildFailsTheStepAndStoresNothing) {
  write_file(ui_ / "src/page.html", "FAIL");
  EXPECT_EQ(build(cache_), std::nullopt);
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(fs::exists(scratch_.path() / "build.stamp"));
}

// The cache keeps the six entries used last; a copy counts as a use.
TEST_F(FrontendBuildCache, TheEntriesUsedLastAreKept) {
  std::vector<fs::path> made;
  for (int page = 0; page < 6; ++page) {
    write_file(ui_ / "src/page.html", "page " + std::to_string(page));
    ASSERT_TRUE(build(cache_));
    for (const fs::path& entry : entries()) {
      if (std::find(made.begin(), made.end(), entry) == made.end()) made.push_back(entry);
    }
  }
  ASSERT_EQ(made.size(), 6u);
  // Used an hour apart, oldest first; then page 0 is copied again, which makes it the newest.
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t i = 0; i < made.size(); ++i) {
    fs::last_write_time(made[i] / "complete", now - std::chrono::hours(10 - i));
  }
  write_file(ui_ / "src/page.html", "page 0");
  EXPECT_EQ(build(cache_), "page 0");
  EXPECT_EQ(builds(), 6);

  write_file(ui_ / "src/page.html", "page 6");
  EXPECT_EQ(build(cache_), "page 6");
  const std::vector<fs::path> kept = entries();
  EXPECT_EQ(kept.size(), 6u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), made[0]), 1);  // used again: kept
  EXPECT_EQ(std::count(kept.begin(), kept.end(), made[1]), 0);  // the oldest use: gone
}

}  // namespace
}  // namespace murmurpad::frontend
