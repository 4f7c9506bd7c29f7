// The updater plug-in until signed updates come to this platform: every operation refuses.
#include <gtest/gtest.h>

#include "commands/command_answer.hpp"
#include "frontend/generated_context.hpp"
#include "plugin_call.hpp"
#include "plugins/builtins.hpp"

namespace murmurpad::plugins {
namespace {

// Both windows must get the plug-in's own refusal, not the registry's "not allowed" error.
TEST(UpdaterPlugin, EveryOperationAnswersPlatformNotSupported) {
  murmurpad::testing::TempHome home;
  register_builtin_plugins(frontend::build_generated_context());
  const nlohmann::json check_args = {{"options", {{"timeout", 30}}}};
  // The operations are called with arguments filled in, so the refusal cannot be put down to an
  // empty object.
  const nlohmann::json install_args = {{"onEvent", "__CHANNEL__:1"}, {"rid", 7}};
  // All rows need the one type pair<const char*, json> for the braced list to compile, hence the
  // explicit json in the last row.
  for (const auto& [op, args] :
       {std::pair{"check", check_args}, std::pair{"download", install_args},
        std::pair{"download_and_install", install_args},
        std::pair{"install", nlohmann::json{{"rid", 7}}}}) {
    for (const char* window : {"main", "bubble"}) {
      EXPECT_EQ(testing::call_plugin_from(window, std::string("plugin:updater|") + op, args),
                commands::error_answer("Platform not supported"))
          << op << " from " << window;
    }
  }
}

}  // namespace
}  // namespace murmurpad::plugins
