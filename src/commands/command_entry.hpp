// The entry of a command: decodes the request's arguments by the table row, runs the body and
// sends the one answer through the request's reply.
#pragma once

#include "commands/command_request.hpp"
#include "commands/command_table.hpp"

namespace murmurpad::commands {

// The answer to `request` for the command of `row`. Never throws: an exception escaping a body
// becomes a failure with its text.
CommandAnswer answer_request(const CommandRow& row, const CommandRequest& request);

// Answers `request` and releases it.
void run_entry(const CommandRow& row, CommandRequest request);

}  // namespace murmurpad::commands
