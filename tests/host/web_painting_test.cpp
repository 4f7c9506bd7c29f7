/*
 * Checks how the way of painting follows from a device directory and from the environment. Each
 * case builds a temporary directory in which plain files carry device names, calls
 * choose_web_painting on it, and then reads the process environment back, because the choice is
 * left there as variables as well as returned. ScopedEnv fixes the variables before each call, so
 * that a value left by an earlier case cannot decide a later one.
 */
#include "host/web_painting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

std::optional<std::string> variable(const char* name = kVariable) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void touch(const fs::path& path) {
  std::ofstream(path).put('\n');
}

TEST(WebPaintingTest, LayersArePaintedOnTheProcessorOnlyWithoutARenderNode) {
  testing::TempDir root;
  const fs::path gpu = root.path() / "gpu";
  const fs::path display_only = root.path() / "display-only";
  fs::create_directories(gpu);
  fs::create_directories(display_only);
  touch(gpu / "card0");
  touch(gpu / "renderD128");
  touch(display_only / "card0");
  struct Case {
    fs::path dri;
    bool processor;
  };
  // A directory with card0 alone counts as having no render node, and so does a directory that
  // does not exist.
  for (const Case& c :
       {Case{gpu, false}, Case{display_only, true}, Case{root.path() / "none", true}}) {
    SCOPED_TRACE(c.dri.string());
    EXPECT_EQ(has_gpu_render_node(c.dri), !c.processor);
    testing::ScopedEnv unset(kVariable, std::nullopt);
    testing::ScopedEnv unset_compositing(kCompositing, std::nullopt);
    EXPECT_EQ(choose_web_painting(c.dri), c.processor);
    const std::optional<std::string> set =
        c.processor ? std::optional<std::string>("1") : std::nullopt;
    EXPECT_EQ(variable(), set);
    EXPECT_EQ(variable(kCompositing), set);
  }
}

TEST(WebPaintingTest, AChoiceOfTheUserIsKept) {
  testing::TempDir root;
  touch(root.path() / "renderD128");
  {
    testing::ScopedEnv forced(kVariable, "1");
    EXPECT_TRUE(choose_web_painting(root.path()));
    EXPECT_EQ(variable(), "1");
  }
  // This directory has no render node, yet the preset "0" decides the answer and stays as it was.
  testing::ScopedEnv allowed(kVariable, "0");
  EXPECT_FALSE(choose_web_painting(root.path() / "none"));
  EXPECT_EQ(variable(), "0");
}

}  // namespace
}  // namespace murmurpad::host
