/*
 * Routes a request by its table row: an unknown name is refused, a synchronous command runs right
 * here, and an asynchronous one goes to its store's queue or straight to the runtime. The row
 * comes first because its mode decides the path.
 */
#include "commands/dispatcher.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "commands/command_entry.hpp"
#include "commands/command_table.hpp"
#include "commands/store_queues.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::commands {

bool invoke_handler(CommandRequest request) {
  const CommandRow* row = find_command(request.name);
  if (row == nullptr) return false;
  if (row->command->mode == ExecutionMode::kSync) {
    run_entry(*row, std::move(request));
  } else if (const std::string_view store = store_of(request.name); !store.empty()) {
    // `store` views the static store table, not request.name, so it stays valid once the request
    // is moved.
    run_in_store_order(store, row, std::move(request));
  } else {
    runtime::spawn_detached(runtime::global().executor(), run_async_entry(row, std::move(request)));
  }
  return true;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace murmurpad::commands
