// Shell plug-in operations. The pages call them as commands named "plugin:<module>|<op>"
// ("plugin:fs|read_file", "plugin:opener|open_url"). Every call is checked against the calling
// window's permission grant from the application configuration before anything runs: an operation
// that is not granted to the window's label is refused, whether or not it is implemented.
#pragma once

#include <functional>
#include <string_view>

#include "commands/command_request.hpp"

namespace murmurpad::host {

// Runs one granted call; answers the request exactly once, from any thread.
using PluginOperation = std::function<void(commands::CommandRequest request)>;

// The code that implements an operation registers it once, at start-up, under its full key
// ("plugin:window|hide"). Registering a key twice is a programming error and panics.
void register_plugin_operation(std::string_view key, PluginOperation operation);

// True when the request names a plug-in operation ("plugin:" prefix); it has then been taken and
// will be answered: refused when the window's grant does not allow it
// ("plugin:fs|write_file not allowed for window \"main\""), refused when nothing implements it
// ("plugin:menu|popup is not available"), otherwise run; an exception escaping the operation is
// answered with its text. False leaves the request untouched for the command dispatcher.
bool invoke_plugin(commands::CommandRequest& request);

}  // namespace murmurpad::host
