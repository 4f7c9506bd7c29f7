// The saves of one store take effect in the order their requests reached the dispatcher. Each
// asynchronous command that changes a settings store names that store here; its requests wait in
// the store's queue and run one at a time, so two saves sent back to back are written in the
// order sent even though the runtime runs tasks on several threads. Commands of other stores and
// every reading command are not held up.
#pragma once

#include <string_view>

#include "commands/command_request.hpp"
#include "commands/command_table.hpp"

namespace murmurpad::commands {

// The store that the command `name` changes, or "" when it changes none that needs ordering.
std::string_view store_of(std::string_view name);

// Queues the asynchronous `request` of `row` behind the earlier requests of `store` and starts
// it once they have been answered.
void run_in_store_order(std::string_view store, const CommandRow* row, CommandRequest request);

}  // namespace murmurpad::commands
