/*
 * Checks how plug-in operations are registered, allowed per window, run and answered. The tests
 * register small handlers with the host, then either call through a helper that gives back the
 * answer or pass a hand-built request to invoke_plugin to watch its return value and its reply.
 * Permission is decided before a handler is looked up, so a refused call and an allowed one
 * without a handler end in different errors. The tests reuse keys although registering a key twice
 * is fatal, so each needs a registry that no earlier test has filled.
 */
#include "host/plugin_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "commands/command_answer.hpp"
#include "plugin_call.hpp"

namespace murmurpad::plugins {
namespace {

using commands::CommandAnswer;
using commands::CommandRequest;
using testing::call_plugin;
using testing::call_plugin_from;
using testing::json_answer;

TEST(PluginRegistry, RunsAGrantedOperationForEitherWindow) {
  host::register_plugin_operation("plugin:menu|popup", [](CommandRequest request) {
    // The handler echoes what reached it; args is a variant, and index 0 is the alternative that
    // the helper's default arguments arrive in.
    request.reply.send(
        commands::value_answer({{"window", request.window}, {"args", request.args.index()}}));
  });
  EXPECT_EQ(call_plugin_from("main", "plugin:menu|popup"),
            json_answer({{"window", "main"}, {"args", 0}}));
  EXPECT_EQ(call_plugin_from("bubble", "plugin:menu|popup"),
            json_answer({{"window", "bubble"}, {"args", 0}}));
}

TEST(PluginRegistry, RefusesBeforeAnythingRuns) {
  std::atomic<int> runs = 0;
  // One counter serves all three handlers, so a single check at the end shows that none of them
  // ran.
  auto count = [&runs](CommandRequest request) {
    ++runs;
    request.reply.send(commands::null_answer());
  };
  host::register_plugin_operation("plugin:menu|popup", count);
  host::register_plugin_operation("plugin:process|exit", count);
  host::register_plugin_operation("plugin:fs|write_text_file", count);
  // An unknown window name and an empty one are refused an operation that both main and bubble may
  // run.
  EXPECT_EQ(call_plugin_from("settings", "plugin:menu|popup"),
            commands::error_answer("plugin:menu|popup not allowed for window \"settings\""));
  EXPECT_EQ(call_plugin_from("", "plugin:menu|popup"),
            commands::error_answer("plugin:menu|popup not allowed for window \"\""));
  EXPECT_EQ(call_plugin_from("main", "plugin:process|exit"),
            commands::error_answer("plugin:process|exit not allowed for window \"main\""));
  EXPECT_EQ(call_plugin_from("bubble", "plugin:fs|write_text_file"),
            commands::error_answer("plugin:fs|write_text_file not allowed for window \"bubble\""));
  // Nothing is registered under this key, yet the answer is a refusal and not "is not available":
  // permission is checked first.
  EXPECT_EQ(
      call_plugin_from("main", "plugin:clipboard-manager|read_text"),
      commands::error_answer("plugin:clipboard-manager|read_text not allowed for window \"main\""));
  EXPECT_EQ(runs, 0);
}

TEST(PluginRegistry, AGrantedOperationWithoutImplementationIsAnError) {
  EXPECT_EQ(call_plugin_from("main", "plugin:tray|new"),
            commands::error_answer("plugin:tray|new is not available"));
}

TEST(PluginRegistry, LeavesOtherRequestsToTheDispatcher) {
  bool answered = false;
  CommandRequest request{
      .name = "get_platform",
      .args = nlohmann::json::object(),
      .window = "main",
      .reply = commands::CommandReply([&answered](CommandAnswer) { answered = true; })};
  // False means the request is not a plug-in call and is left as it was, name and reply included,
  // for the dispatcher to handle.
  EXPECT_FALSE(host::invoke_plugin(request));
  EXPECT_EQ(request.name, "get_platform");
  EXPECT_FALSE(answered);
  // A successful send shows that the reply had not been used up.
  EXPECT_TRUE(request.reply.send(commands::null_answer()));
}

TEST(PluginRegistry, AnswersAnEscapingExceptionExactlyOnce) {
  host::register_plugin_operation(
      "plugin:menu|popup", [](CommandRequest) { throw std::runtime_error("menu exploded"); });
  std::atomic<int> answers = 0;
  // This handler answers and then throws; the exception must not turn into a second answer.
  host::register_plugin_operation("plugin:menu|append", [&answers](CommandRequest request) {
    request.reply.send(commands::string_to_json_response("appended"));
    throw std::runtime_error("too late");
  });
  EXPECT_EQ(call_plugin_from("main", "plugin:menu|popup"), commands::error_answer("menu exploded"));
  CommandRequest request{.name = "plugin:menu|append",
                         .args = nlohmann::json::object(),
                         .window = "main",
                         .reply = commands::CommandReply([&answers](CommandAnswer answer) {
                           ++answers;
                           EXPECT_EQ(answer, commands::string_to_json_response("appended"));
                         })};
  // The result is true although the handler threw: the exception stays inside invoke_plugin and
  // the request counts as handled.
  EXPECT_TRUE(host::invoke_plugin(request));
  EXPECT_EQ(answers, 1);
}

TEST(PluginRegistryDeathTest, RegisteringAKeyTwiceIsABug) {
  auto nothing = [](CommandRequest request) { request.reply.send(commands::null_answer()); };
  host::register_plugin_operation("plugin:menu|popup", nothing);
  // The message is matched as a regular expression, so the bar is escaped; unescaped it would mean
  // "or", and either half would match.
  EXPECT_DEATH(host::register_plugin_operation("plugin:menu|popup", nothing),
               "plug-in operation registered twice: plugin:menu\\|popup");
}

}  // namespace
}  // namespace murmurpad::plugins
