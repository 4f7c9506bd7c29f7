// The bodies behind the table's rows. A body receives its decoded arguments and gives the
// request's answer; it runs on the delivering thread for a synchronous row and inside the
// request's task for an asynchronous one. A row without a body (its subsystem is not built yet)
// is answered "Command <name> is not available yet".
#pragma once

#include <span>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/command_request.hpp"

namespace murmurpad::commands {

struct CommandCall {
  std::string_view name;
  std::string_view window;  // label of the calling window
  const CommandArgs& args;
};

using CommandBody = CommandAnswer (*)(const CommandCall& call);

struct NamedBody {
  std::string_view name;
  CommandBody body;
};

// Every command that has a body.
std::span<const NamedBody> command_bodies();

// The body of the command `name`, or null.
CommandBody find_body(std::string_view name);

}  // namespace murmurpad::commands
