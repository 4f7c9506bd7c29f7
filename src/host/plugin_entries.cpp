/*
 * Turns entries into registered operations. Each signature is parsed once, at registration, and
 * the result is stored with a copy of the body in a shared constant. A call decodes its request
 * against it, runs the body on the calling thread or the blocking pool, and sends what run_body
 * returns.
 */
#include "host/plugin_entries.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/argument_spec.hpp"
#include "commands/command_answer.hpp"
#include "host/plugin_registry.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::host {
namespace {

struct DecodedEntry {
  std::vector<commands::ArgSpec> args;
  PluginBody body;
};

// Bad arguments and a throwing body both come back as error answers. The catch matters on the
// blocking pool, where an exception would be outside the try block of invoke_plugin.
commands::CommandAnswer run_body(const DecodedEntry& entry,
                                 const commands::CommandRequest& request) {
  Result<commands::CommandArgs> args =
      commands::decode_args(request.name, entry.args, request.args);
  if (!args) return commands::error_answer(std::move(args.error()));
  try {
    return entry.body(*args);
  } catch (...) {
    return commands::error_answer(runtime::exception_text(std::current_exception()));
  }
}

}  // namespace

void register_plugin_entries(std::span<const PluginEntry> entries) {
  for (const PluginEntry& entry : entries) {
    Result<std::vector<commands::ArgSpec>> args = commands::parse_signature(entry.signature);
    if (!args) panic("plug-in operation " + std::string(entry.key) + ": " + args.error());
    // Copies of the handler and tasks still in the pool share this one entry, which lives as long
    // as the last of them.
    auto decoded = std::make_shared<const DecodedEntry>(DecodedEntry{std::move(*args), entry.body});
    if (entry.execution == PluginExecution::kInline) {
      register_plugin_operation(entry.key, [decoded](commands::CommandRequest request) {
        request.reply.send(run_body(*decoded, request));
      });
      continue;
    }
    register_plugin_operation(entry.key, [decoded](commands::CommandRequest request) {
      runtime::global().post_blocking([decoded, request = std::move(request)]() mutable {
        request.reply.send(run_body(*decoded, request));
      });
    });
  }
}

}  // namespace murmurpad::host
