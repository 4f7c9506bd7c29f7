/*
 * Checks what the opener plug-in starts for an address or a folder, using a probe registered as
 * the default handler that writes down what it was given. Each test calls the plug-in, compares
 * its answer, and then looks at the probe's file. The handler runs as a separate process, so the
 * tests poll that file with a time limit instead of expecting it to be ready with the answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "commands/command_answer.hpp"
#include "default_handler_probe.hpp"
#include "frontend/generated_context.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::call_plugin;
using testing::call_plugin_from;
using testing::DefaultHandlerProbe;
using testing::wait_for_lines;

// Without a desktop session: no session bus to reach a file manager through.
class OpenerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { register_builtin_plugins(frontend::build_generated_context()); }

  murmurpad::testing::TempHome home;
  murmurpad::testing::ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  murmurpad::testing::ScopedEnv no_display{"DISPLAY", std::nullopt};
  // The probe writes its script and handler entries under the home directory when constructed, so
  // home has to be declared before it.
  DefaultHandlerProbe probe{home.path()};
};

TEST_F(OpenerPluginTest, OpensWebAndMailAddressesWithTheDefaultHandler) {
  EXPECT_EQ(call_plugin("plugin:opener|open_url", {{"url", "https://murmurpad.app/help?a=1&b=2"}}),
            commands::null_answer());
  EXPECT_EQ(wait_for_lines(probe.output(), 10s), "https://murmurpad.app/help?a=1&b=2\n");
  // The script appends, and the wait returns as soon as a full line is there. Without this removal
  // the second wait would return the first address.
  fs::remove(probe.output());
  EXPECT_EQ(call_plugin_from("bubble", "plugin:opener|open_url",
                             {{"url", "mailto:support@murmurpad.app"}}),
            commands::null_answer());
  EXPECT_EQ(wait_for_lines(probe.output(), 10s), "mailto:support@murmurpad.app\n");
}

TEST_F(OpenerPluginTest, RefusesOtherAddresses) {
  // The file really exists, so its refusal comes from the address and not from a missing target.
  murmurpad::testing::write_file(home.path() / "run.desktop", "[Desktop Entry]\n");
  for (const std::string& url :
       {"file://" + (home.path() / "run.desktop").string(), std::string("javascript:alert(1)"),
        std::string("data:text/html,<b>x</b>"), std::string("ftp://example.com/"),
        (home.path() / "probe.sh").string()}) {
    EXPECT_EQ(call_plugin("plugin:opener|open_url", {{"url", url}}),
              commands::error_answer("Not allowed to open url " + url));
  }
  // Only the https call below reaches the handler.
  EXPECT_EQ(call_plugin("plugin:opener|open_url", {{"url", "https://murmurpad.app"}}),
            commands::null_answer());
  // The whole content is compared, so a refused address written earlier would show up as an extra
  // line. The allowed call also gives the test something to wait for.
  EXPECT_EQ(wait_for_lines(probe.output(), 10s), "https://murmurpad.app\n");
}

TEST_F(OpenerPluginTest, RevealWithoutAFileManagerOpensTheFolder) {
  const fs::path file = home.data_dir() / "exports/history.csv";
  murmurpad::testing::write_file(file, "x");
  EXPECT_EQ(
      call_plugin("plugin:opener|reveal_item_in_dir", {{"paths", json::array({file.string()})}}),
      commands::null_answer());
  // The handler is given the folder as a path or as a file URI.
  const std::optional<std::string> opened = wait_for_lines(probe.output(), 10s);
  // For ".../exports/history.csv" the handler should get ".../exports", which it can take because
  // the probe is registered for inode/directory.
  const std::string folder = file.parent_path().string();
  // If nothing arrived in time, opened is empty, equals neither string and the check fails.
  EXPECT_TRUE(opened == folder + "\n" || opened == "file://" + folder + "\n")
      << opened.value_or("");
}

TEST_F(OpenerPluginTest, RevealNeedsExistingAbsolutePaths) {
  const std::string missing = (home.path() / "missing.txt").string();
  EXPECT_EQ(call_plugin("plugin:opener|reveal_item_in_dir", {{"paths", json::array({missing})}}),
            commands::error_answer("Failed to reveal " + missing + ": no such file or directory"));
  // A relative path gets the same message as a missing file.
  EXPECT_EQ(
      call_plugin("plugin:opener|reveal_item_in_dir", {{"paths", json::array({"relative.txt"})}}),
      commands::error_answer("Failed to reveal relative.txt: no such file or directory"));
  EXPECT_EQ(call_plugin("plugin:opener|reveal_item_in_dir", {{"paths", json::array()}}),
            commands::error_answer("No item to reveal"));
  // The script creates this file on its first run, so its absence shows that no refused call had
  // started the handler.
  EXPECT_FALSE(fs::exists(probe.output()));
}

}  // namespace
}  // namespace murmurpad::plugins
