// The entry of a command: decodes the request's arguments by the table row, runs the body and
// sends the one answer through the request's reply.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/command_request.hpp"
#include "commands/command_table.hpp"

namespace murmurpad::commands {

// The answer to `request` for the command of `row`, from a plain body. Never throws: an
// exception escaping a body becomes a failure with its text.
CommandAnswer answer_request(const CommandRow& row, const CommandRequest& request);

// Answers `request` and releases it.
void run_entry(const CommandRow& row, CommandRequest request);

// The task of an asynchronous row: runs its body (awaitable or plain), answers and releases the
// request.
boost::asio::awaitable<void> run_async_entry(const CommandRow* row, CommandRequest request);

}  // namespace murmurpad::commands
