// The models view's commands for the local provider's on-device models: status, prepare,
// delete and cancel a download, each answering the model's state afterwards.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/local_models.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The value none stands for a call that only asks for the status and changes nothing.
enum class ModelAction { none, prepare, remove, cancel_download };

// Runs the action, then reads the status, so a successful answer describes the model after the
// change. The model is held by reference across suspensions, which is sound only while the caller
// awaits this coroutine in the same expression that supplies the string.
asio::awaitable<CommandAnswer> run_model_command(const std::string& model, ModelAction action) {
  Result<std::shared_ptr<LocalModelManager>> manager = local_model_manager(model);
  if (!manager) co_return commands::error_answer(manager.error());
  // With none the switch leaves this untouched, so the status command relies on a default Result<>
  // counting as success.
  Result<> done;
  switch (action) {
    case ModelAction::none: break;
    case ModelAction::prepare: done = co_await (*manager)->prepare(); break;
    case ModelAction::remove: done = co_await (*manager)->remove(); break;
    case ModelAction::cancel_download: done = co_await (*manager)->cancel_download(); break;
  }
  // A failed action ends the command here, and its error is answered in place of a status.
  if (!done) co_return commands::error_answer(done.error());
  Result<LocalModelStatus> status = co_await (*manager)->status();
  if (!status) co_return commands::error_answer(status.error());
  co_return commands::value_answer(local_model_status_json(*status));
}

// An unlisted name, "get_local_model_status" included, maps to none. A new action command
// therefore needs a line here as well as in the table below, or it would merely report the status.
ModelAction action_of(std::string_view command) {
  if (command == "prepare_local_model") return ModelAction::prepare;
  if (command == "delete_local_model") return ModelAction::remove;
  if (command == "cancel_local_model_download") return ModelAction::cancel_download;
  return ModelAction::none;
}

asio::awaitable<CommandAnswer> local_model_command(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return co_await run_model_command(call.args.get<std::string>("model"), action_of(call.name));
}

}  // namespace

void register_local_model_commands() {
  // The entries share one body, which tells them apart by call.name through action_of.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_local_model_status", .async_body = &local_model_command},
      {.name = "prepare_local_model", .async_body = &local_model_command},
      {.name = "delete_local_model", .async_body = &local_model_command},
      {.name = "cancel_local_model_download", .async_body = &local_model_command},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
