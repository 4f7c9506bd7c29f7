// The bodies behind the table's rows. Each subsystem registers the bodies of its own commands at
// start-up (audio registers the device commands, and so on). A body receives its decoded arguments
// and gives the request's answer: a plain body runs on the delivering thread for a synchronous row
// and inside the request's task for an asynchronous one; an awaitable body (asynchronous rows
// only) runs as that task. Every row has a body once start-up has registered them all; start-up
// refuses to go on while rows_without_body() names any.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/command_request.hpp"

namespace murmurpad::commands {

struct CommandCall {
  std::string_view name;
  std::string_view window;  // label of the calling window
  const CommandArgs& args;
};

using CommandBody = CommandAnswer (*)(const CommandCall& call);

// The call of an awaitable body owns what it carries, since the body outlives the delivery.
struct AsyncCommandCall {
  std::string_view name;  // the table's own text
  std::string window;
  CommandArgs args;
};

using AsyncCommandBody = boost::asio::awaitable<CommandAnswer> (*)(AsyncCommandCall call);

struct NamedBody {
  std::string_view name;
  CommandBody body = nullptr;
  AsyncCommandBody async_body = nullptr;
};

// Adds one subsystem's bodies; call before the first request reaches them. A name outside the
// table, a name registered twice, a body with neither or both forms, or an awaitable body on a
// synchronous row is a programming error and panics.
void register_command_bodies(std::span<const NamedBody> bodies);

// The registered body of `name`, or null.
const NamedBody* find_body(std::string_view name);

// Every registered body, in no particular order.
std::vector<NamedBody> registered_bodies();

// The names of the table's rows that have no body registered, in table order.
std::vector<std::string_view> rows_without_body();

}  // namespace murmurpad::commands
