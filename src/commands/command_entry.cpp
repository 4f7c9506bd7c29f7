/*
 * Carries a request from its arguments to its reply. Arguments are decoded first, and a decoding
 * error is the answer without the body being run. Plain bodies go through answer_request;
 * run_async_entry awaits an awaitable body itself and hands the rest to run_entry. On each of
 * these paths one answer is sent.
 */
#include "commands/command_entry.hpp"

#include <exception>
#include <string>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::commands {
namespace {

// Start-up refuses a table with a row left without a body, so reaching one is a programming
// error.
const NamedBody& body_of(std::string_view name) {
  const NamedBody* body = find_body(name);
  if (body == nullptr) panic("command `" + std::string(name) + "` has no body");
  return *body;
}

}  // namespace

CommandAnswer answer_request(const CommandRow& row, const CommandRequest& request) {
  const std::string_view name = row.command->name;
  Result<CommandArgs> args = decode_args(name, row.args, request.args);
  if (!args) return error_answer(std::move(args.error()));
  const NamedBody& body = body_of(name);
  try {
    // The row must have a plain body here. The call only refers to args and the request's window,
    // which both last until the body returns.
    return body.body(CommandCall{.name = name, .window = request.window, .args = *args});
  } catch (...) {
    return error_answer(runtime::exception_text(std::current_exception()));
  }
}

void run_entry(const CommandRow& row, CommandRequest request) {
  CommandAnswer answer = answer_request(row, request);
  request.reply.send(std::move(answer));
}

// The request is taken by value so that it lives in the coroutine's frame across suspension; row
// is only a pointer and must stay valid.
boost::asio::awaitable<void> run_async_entry(const CommandRow* row, CommandRequest request) {
  const std::string_view name = row->command->name;
  const NamedBody& body = body_of(name);
  if (body.async_body == nullptr) {
    run_entry(*row, std::move(request));
    co_return;
  }
  Result<CommandArgs> args = decode_args(name, row->args, request.args);
  if (!args) {
    request.reply.send(error_answer(std::move(args.error())));
    co_return;
  }
  AsyncCommandCall call{name, request.window, std::move(*args)};
  CommandAnswer answer;
  try {
    answer = co_await body.async_body(std::move(call));
  } catch (...) {
    answer = error_answer(runtime::exception_text(std::current_exception()));
  }
  // Sent after the try block, so a result and an exception's text share one send.
  request.reply.send(std::move(answer));
}

}  // namespace murmurpad::commands
