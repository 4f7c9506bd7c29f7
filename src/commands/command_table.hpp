// The fixed table of front-end commands: every name the pages may invoke, how the dispatcher runs
// it, and its arguments (see argument_spec.hpp). Names are matched byte for byte: no case
// folding, no trimming, no prefixes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "commands/argument_spec.hpp"

namespace murmurpad::commands {

enum class ExecutionMode {
  kSync,   // runs on the thread that delivered the request and has answered when dispatch returns
  kAsync,  // runs as a task of the asynchronous runtime; dispatch returns at once
};

// How the pages' generated `CommandBindings` offer a command (tools/command_bindings).
enum class PageBinding {
  kNone,    // not offered: the pages never name it
  kBound,   // a method answering the result envelope {status, data | error}
  kPlain,   // a method answering the command's value itself and rejecting on error
  kDirect,  // no method: the pages invoke it by name
};

struct CommandSpec {
  std::string_view name;
  ExecutionMode mode;
  std::string_view signature;
  PageBinding binding = PageBinding::kNone;
};

// Every row, grouped by the subsystem that owns the command.
std::span<const CommandSpec> command_table();

// A row of the table with its parsed arguments.
struct CommandRow {
  const CommandSpec* command;
  std::vector<ArgSpec> args;
};

// The row named exactly `name`, or null. Allocates nothing.
const CommandRow* find_command(std::string_view name);

}  // namespace murmurpad::commands
