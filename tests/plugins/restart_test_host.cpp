// The application as the restart test runs it: the real run function, where SIGHUP (WebKit keeps
// SIGUSR1 for itself) plays the page that asks for a restart through the process plug-in. Each
// start of the program image first prints "image <pid>"; the plug-in's answer is printed as
// "restart answered <json>".
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/run_app.hpp"
#include "commands/command_request.hpp"
#include "host/plugin_registry.hpp"
#include "platform/linux/x11/x11_init.hpp"

namespace {

gboolean restart_as_the_page_does(gpointer) {
  murmurpad::commands::CommandRequest request{
      .name = "plugin:process|restart",
      .args = nlohmann::json::object(),
      .window = "main",
      .reply = murmurpad::commands::CommandReply([](murmurpad::commands::CommandAnswer answer) {
        std::printf("restart answered %s\n", answer.json.c_str());
        std::fflush(stdout);
      }),
  };
  murmurpad::host::invoke_plugin(request);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  murmurpad::platform::x11::init_x11_threads();
  std::printf("image %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  g_unix_signal_add(SIGHUP, restart_as_the_page_does, nullptr);
  murmurpad::app::run_app(argc, argv);
}
