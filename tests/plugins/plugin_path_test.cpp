/*
 * Checks the path plug-in's text operations and directory lookups, and the app plug-in's name,
 * version and identifier. Calls go through the plug-in registry and come back as JSON answers,
 * which the two small helpers build for comparison. The table test covers operations whose result
 * follows from the arguments alone, while the later ones depend on the current directory, the
 * temporary home or the application's own identity.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/command_answer.hpp"
#include "frontend/generated_context.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using nlohmann::json;
using testing::call_plugin;
using testing::call_plugin_from;

CommandAnswer text(const std::string& value) {
  return commands::string_to_json_response(value);
}
CommandAnswer error(const std::string& value) {
  return commands::error_answer(value);
}

class PathPluginTest : public ::testing::Test {
 protected:
  // This runs before each test, so registration has to bear being repeated within one process.
  void SetUp() override { register_builtin_plugins(frontend::build_generated_context()); }

  murmurpad::testing::TempHome home;
};

TEST_F(PathPluginTest, PureOperations) {
  // The rows fix the edge cases. Joining "a" with "/b" gives "/b", because an absolute part drops
  // what came before it, and joining nothing gives ".". Resolving "/srv", "x" and "../y/" gives
  // "/srv/y": ".." cancels x and the trailing slash goes. The extension is what follows the last
  // dot, so "archive.tar.gz" gives "gz", but a leading dot alone or nothing after the dot is an
  // error.
  const struct {
    const char* op;
    json args;
    CommandAnswer expected;
  } cases[] = {
      {"join", {{"paths", {"a", "b/../c", "d.txt"}}}, text("a/c/d.txt")},
      {"join", {{"paths", {"a", "/b"}}}, text("/b")},
      {"join", {{"paths", json::array()}}, text(".")},
      {"normalize", {{"path", "/a/./b/../c"}}, text("/a/c")},
      {"normalize", {{"path", ""}}, text(".")},
      {"resolve", {{"paths", {"/srv", "x", "../y/"}}}, text("/srv/y")},
      {"basename", {{"path", "/a/b/c.txt"}}, text("c.txt")},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, text("c")},
      {"basename", {{"path", "/a/b/"}}, text("b")},
      {"basename", {{"path", "/"}}, error("Couldn't get the basename")},
      {"dirname", {{"path", "/a/b/c.txt"}}, text("/a/b")},
      {"dirname", {{"path", "/a/b/"}}, text("/a")},
      {"dirname", {{"path", "/"}}, error("Couldn't get the parent directory")},
      {"dirname", {{"path", "a"}}, error("Couldn't get the parent directory")},
      {"extname", {{"path", "archive.tar.gz"}}, text("gz")},
      {"extname", {{"path", "/a/b.png/"}}, text("png")},
      {"extname", {{"path", ".bashrc"}}, error("Couldn't get the extension of the file")},
      {"extname", {{"path", "name."}}, error("Couldn't get the extension of the file")},
      {"is_absolute", {{"path", "/a"}}, commands::bool_answer(true)},
      {"is_absolute", {{"path", "a/b"}}, commands::bool_answer(false)},
  };
  for (const auto& [op, args, expected] : cases) {
    EXPECT_EQ(call_plugin(std::string("plugin:path|") + op, args), expected)
        << op << " " << args.dump();
  }
}

TEST_F(PathPluginTest, ResolveStartsFromTheCurrentDirectory) {
  // The test creates no file x, so resolving must not require that the path exists.
  EXPECT_EQ(call_plugin("plugin:path|resolve", {{"paths", json::array({"x"})}}),
            text((fs::current_path() / "x").string()));
}

TEST_F(PathPluginTest, ResolvesTheApplicationDataDirectory) {
  const fs::path data = home.data_dir();
  EXPECT_EQ(call_plugin_from("bubble", "plugin:path|resolve_directory", {{"directory", "AppData"}}),
            text(data.string()));
  // The optional path is appended to the directory; app_icons/x.png is not created here either.
  EXPECT_EQ(call_plugin("plugin:path|resolve_directory",
                        {{"directory", "AppData"}, {"path", "app_icons/x.png"}}),
            text((data / "app_icons/x.png").string()));
  // The cache directory sits under the home's .cache and is named by the application identifier,
  // which the last test also checks.
  EXPECT_EQ(call_plugin("plugin:path|resolve_directory", {{"directory", "AppCache"}}),
            text((home.path() / ".cache/com.murmurpad.app").string()));
  EXPECT_EQ(call_plugin("plugin:path|resolve_directory", {{"directory", "Desktop"}}),
            error("unknown base directory: Desktop"));
}

TEST_F(PathPluginTest, AppIdentity) {
  // These values are written out literally, so a new name, version or identifier has to be changed
  // here as well.
  EXPECT_EQ(call_plugin("plugin:app|name", json::object()), text("Murmurpad"));
  EXPECT_EQ(call_plugin_from("bubble", "plugin:app|version", json::object()),
            text("1.8.7-nightly.4"));
  EXPECT_EQ(call_plugin("plugin:app|identifier", json::object()), text("com.murmurpad.app"));
}

}  // namespace
}  // namespace murmurpad::plugins
