#include "commands/command_entry.hpp"

#include <exception>
#include <string>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "runtime/exception_text.hpp"

namespace murmurpad::commands {

CommandAnswer answer_request(const CommandRow& row, const CommandRequest& request) {
  const std::string_view name = row.command->name;
  Result<CommandArgs> args = decode_args(name, row.args, request.args);
  if (!args) return error_answer(std::move(args.error()));
  const CommandBody body = find_body(name);
  if (body == nullptr)
    return error_answer("Command " + std::string(name) + " is not available yet");
  try {
    return body(CommandCall{.name = name, .window = request.window, .args = *args});
  } catch (...) {
    return error_answer(runtime::exception_text(std::current_exception()));
  }
}

void run_entry(const CommandRow& row, CommandRequest request) {
  CommandAnswer answer = answer_request(row, request);
  request.reply.send(std::move(answer));
}

}  // namespace murmurpad::commands
