// The dispatcher: every front-end command request enters here. It finds the request's row in the
// command table and hands the request over: a synchronous command's entry runs on the calling
// thread, an asynchronous one's in a new detached task of the asynchronous runtime. Only the
// requests that change one store wait for each other (store_queues.hpp); all others run at once.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_request.hpp"

namespace murmurpad::commands {

// True when the name is in the table: the request has been handed over and will be answered
// exactly once (a synchronous one already is). False when it is not: the request is released
// unanswered and the caller answers it with not_found_text().
bool invoke_handler(CommandRequest request);

// "Command <name> not found", with the name exactly as it was sent.
std::string not_found_text(std::string_view name);

}  // namespace murmurpad::commands
