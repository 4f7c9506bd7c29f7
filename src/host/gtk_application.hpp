// The application object: one GtkApplication with the identifier com.murmurpad.app, registered on
// the session bus so that only one instance runs. A second start hands itself to the running
// instance, which gets an activation, and then ends with status 0.
//
// The first instance runs the GTK main loop on the calling (main) thread. Before anything else it
// installs the main-thread dispatcher (runtime/main_thread.hpp), so run_on_main reaches the loop
// from then on; the application stays up without windows until quit_application().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::host {

struct ApplicationHooks {
  // The first instance is up and its main loop is about to run (on the main thread).
  std::function<void()> started;
  // A later start of the program was handed to this instance (on the main thread).
  std::function<void()> activated_by_second_instance;
  // The actions a later start may ask this instance to run (send_remote_action), by name, and
  // what runs one (on the main thread).
  std::vector<std::string> remote_actions{};
  std::function<void(const std::string& name)> remote_action{};
};

// Runs the application until it quits; answers the process's exit status. The command line is
// accepted as it is (the login item passes --silent), see started_silent().
int run_application(int argc, char** argv, ApplicationHooks hooks);

// Asks the running instance to run its action `name`, without starting one: fails with
// "Murmurpad is not running" when none runs, else with the session bus's reason.
Result<> send_remote_action(std::string_view name);

// True when this instance was started with --silent.
bool started_silent();

// Ends the main loop; run_application then returns 0. Main thread only.
void quit_application();

}  // namespace murmurpad::host
