/*
 * Keeps the process's table of plug-in operations and sends matching requests through it.
 * Registration writes under an exclusive lock; invoke_plugin takes the request over, checks the
 * grant, looks the operation up under a shared lock and runs it after the lock is released.
 * Refusals and escaped exceptions leave through the request's own reply.
 */
#include "host/plugin_registry.hpp"

#include <exception>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "commands/command_answer.hpp"
#include "frontend/capability.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::host {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

struct Registry {
  std::shared_mutex mutex;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, PluginOperation, std::less<>> operations;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Returns a copy, so the lock is released before the operation runs and a slow one does not hold
// up registration. An unknown key gives an empty function, which the caller tests.
PluginOperation find_operation(std::string_view key) {
  Registry& plugins = registry();
  std::shared_lock lock(plugins.mutex);
  const auto found = plugins.operations.find(key);
  if (found == plugins.operations.end()) return nullptr;
  return found->second;
}

}  // namespace

void register_plugin_operation(std::string_view key, PluginOperation operation) {
  Registry& plugins = registry();
  std::unique_lock lock(plugins.mutex);
  if (!plugins.operations.emplace(std::string(key), std::move(operation)).second) {
    panic("plug-in operation registered twice: " + std::string(key));
  }
}

bool invoke_plugin(commands::CommandRequest& request) {
  if (!std::string_view(request.name).starts_with(kPluginPrefix)) return false;
  // The caller's request is moved from here on, so each path below has to answer through `call`.
  commands::CommandRequest call = std::move(request);
  if (!frontend::is_granted(call.window, call.name)) {
    call.reply.send(
        commands::error_answer(call.name + " not allowed for window \"" + call.window + "\""));
    return true;
  }
  PluginOperation operation = find_operation(call.name);
  if (!operation) {
    call.reply.send(commands::error_answer(call.name + " is not available"));
    return true;
  }
  // The operation takes the request along; the original reply stays reachable here so that an
  // exception escaping the operation is still answered, and never twice.
  auto reply = std::make_shared<commands::CommandReply>(std::move(call.reply));
  call.reply = commands::CommandReply(
      [reply](commands::CommandAnswer answer) { reply->send(std::move(answer)); });
  try {
    operation(std::move(call));
  } catch (...) {
    reply->send(commands::error_answer(runtime::exception_text(std::current_exception())));
  }
  return true;
}

}  // namespace murmurpad::host
