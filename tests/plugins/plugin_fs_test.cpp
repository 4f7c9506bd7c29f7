/*
 * Exercises the file plug-in through the same registry calls a window makes, against real files in
 * a temporary home. Reads, listings and file details are answered inside app_icons, paths that
 * lead out of it get a scope error, and writing operations are refused by name. The fixture
 * registers the plug-ins and lays out the files before each test, and small helpers build the
 * arguments and the expected refusal. Answers are compared as JSON text, so member order counts
 * too.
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
using testing::json_answer;

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_builtin_plugins(frontend::build_generated_context());
    murmurpad::testing::write_file(icons / "notes.txt", "hello ✓\n");
    // The explicit length 6 keeps the bytes after the embedded zero, where a plain C string would
    // end.
    murmurpad::testing::write_file(icons / "b.png", std::string("\x89PNG\0\xff", 6));
    murmurpad::testing::write_file(data / "settings.txt", "hello ✓\n");
    murmurpad::testing::write_file(data / "groq_api_key.txt", "gsk_secret");
    murmurpad::testing::write_file(home.path() / "private.txt", "secret");
    // The link's own path is inside the icon directory while its target is outside the data
    // directory, so following it has to be refused.
    fs::create_symlink(home.path() / "private.txt", icons / "link-out");
  }

  static json at(const fs::path& path) { return {{"path", path.string()}}; }
  // Gives a path relative to the application data directory, so "app_icons/notes.txt" means the
  // same file as at(icons / "notes.txt").
  static json in_app_data(const std::string& path) {
    return {{"path", path}, {"options", {{"baseDir", "AppData"}}}};
  }
  // The message carries the joined path as it was asked for, with its ".." parts kept, not the
  // normalized one.
  static CommandAnswer refused(const fs::path& path) {
    return commands::error_answer("path not allowed on the configured scope: " + path.string());
  }

  murmurpad::testing::TempHome home;
  fs::path data = home.data_dir();
  fs::path icons = data / "app_icons";
};

TEST_F(FsPluginTest, ReadsTextInTheIconDirectory) {
  const CommandAnswer text = commands::string_to_json_response("hello ✓\n");
  EXPECT_EQ(call_plugin("plugin:fs|read_text_file", at(icons / "notes.txt")), text);
  EXPECT_EQ(
      call_plugin_from("bubble", "plugin:fs|read_text_file", in_app_data("app_icons/notes.txt")),
      text);
  // A ".." is accepted here because the path still ends inside the icon directory.
  EXPECT_EQ(
      call_plugin("plugin:fs|read_text_file", in_app_data("app_icons/../app_icons/notes.txt")),
      text);
}

TEST_F(FsPluginTest, RefusesEveryPathOutsideTheIconDirectory) {
  const fs::path outside[] = {
      data / "groq_api_key.txt",
      data / "settings.txt",
      icons / "../groq_api_key.txt",
      data,
      home.path() / "private.txt",
      data / "../private.txt",
      icons / "../../private.txt",
      icons / "link-out",
      "/etc/passwd",
      "settings.txt",
  };
  // The exists operation must give the same refusal as the others, so a page cannot learn whether
  // an outside file is there. lstat is left out because it may look at link-out itself.
  for (const char* op : {"read_text_file", "read_file", "exists", "stat", "read_dir"}) {
    const std::string key = std::string("plugin:fs|") + op;
    for (const fs::path& path : outside) {
      EXPECT_EQ(call_plugin(key, at(path)), refused(path)) << key << " " << path;
    }
    // With a base directory the refusal names the absolute path, here the data directory followed
    // by "/../private.txt".
    EXPECT_EQ(call_plugin(key, in_app_data("../private.txt")), refused(data / "../private.txt"))
        << key;
    EXPECT_EQ(call_plugin(key, in_app_data("groq_api_key.txt")), refused(data / "groq_api_key.txt"))
        << key;
  }
}

TEST_F(FsPluginTest, WritingIsRefusedEverywhere) {
  for (const char* op : {"write_file", "write_text_file", "remove", "mkdir", "rename", "create",
                         "truncate", "copy_file"}) {
    const std::string key = std::string("plugin:fs|") + op;
    json args = at(data / "settings.txt");
    args["data"] = "overwritten";
    // The refusal names the operation and the window instead of a path, unlike the scope error for
    // reads.
    EXPECT_EQ(call_plugin(key, args),
              commands::error_answer(key + " not allowed for window \"main\""));
  }
  // Reading the file back shows that no refused call changed it before answering.
  EXPECT_EQ(murmurpad::testing::read_file(data / "settings.txt"), "hello ✓\n");
}

TEST_F(FsPluginTest, ExistsStatAndDirectoryListing) {
  EXPECT_EQ(call_plugin("plugin:fs|exists", at(icons / "notes.txt")), commands::bool_answer(true));
  // A missing file inside the directory is a plain false, not an error.
  EXPECT_EQ(call_plugin("plugin:fs|exists", in_app_data("app_icons/missing.png")),
            commands::bool_answer(false));
  EXPECT_EQ(call_plugin("plugin:fs|exists", at(icons)), commands::bool_answer(true));

  const CommandAnswer stat = call_plugin("plugin:fs|stat", in_app_data("app_icons/notes.txt"));
  ASSERT_TRUE(stat.ok) << stat.json;
  const json info = json::parse(stat.json);
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["isDirectory"], false);
  EXPECT_EQ(info["isSymlink"], false);
  // The size is in bytes: "hello " is 6, the check mark takes 3 in UTF-8 and the line break 1,
  // which makes 10.
  EXPECT_EQ(info["size"], 10);
  EXPECT_EQ(info["readonly"], false);
  // The bound holds for milliseconds since 1970; a time in seconds would be about a thousand times
  // smaller and fail.
  EXPECT_GT(info["mtime"].get<std::int64_t>(), 1'600'000'000'000);

  // lstat looks at a link inside the directory without following it out.
  const CommandAnswer link = call_plugin("plugin:fs|lstat", at(icons / "link-out"));
  ASSERT_TRUE(link.ok) << link.json;
  EXPECT_EQ(json::parse(link.json)["isSymlink"], true);

  // Entries are expected by name, not in the order SetUp made them. For link-out, isFile describes
  // the target and isSymlink the entry itself, so both are true.
  EXPECT_EQ(
      call_plugin("plugin:fs|read_dir", at(icons)),
      json_answer(nlohmann::ordered_json::array({
          {{"name", "b.png"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
          {{"name", "link-out"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", true}},
          {{"name", "notes.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
      })));
}

TEST_F(FsPluginTest, ReadsBytes) {
  // Bytes are answered as a JSON array of numbers, here [137,80,78,71,0,255].
  EXPECT_EQ(call_plugin("plugin:fs|read_file", in_app_data("app_icons/b.png")),
            json_answer(nlohmann::ordered_json::array({0x89, 'P', 'N', 'G', 0, 0xff})));
  const fs::path missing = icons / "missing.bin";
  const CommandAnswer answer = call_plugin("plugin:fs|read_file", at(missing));
  EXPECT_FALSE(answer.ok);
  // Only the start of the message is compared, since the reason after the colon is not fixed by
  // this test.
  EXPECT_TRUE(json::parse(answer.json)
                  .get<std::string>()
                  .starts_with("Failed to read " + missing.string() + ": "))
      << answer.json;
}

TEST_F(FsPluginTest, ArgumentFaults) {
  EXPECT_EQ(call_plugin("plugin:fs|read_text_file", json::object()),
            commands::error_answer("invalid args `path` for command `plugin:fs|read_text_file`: "
                                   "command plugin:fs|read_text_file missing required key path"));
  EXPECT_EQ(call_plugin("plugin:fs|read_text_file", {{"path", 5}}),
            commands::error_answer("invalid args `path` for command `plugin:fs|read_text_file`: "
                                   "invalid type: integer `5`, expected a string"));
  // An unknown base directory is an error of its own, without the "invalid args" prefix of the two
  // faults above.
  EXPECT_EQ(
      call_plugin("plugin:fs|read_text_file", {{"path", "x"}, {"options", {{"baseDir", "Home"}}}}),
      commands::error_answer("unknown base directory: Home"));
}

}  // namespace
}  // namespace murmurpad::plugins
