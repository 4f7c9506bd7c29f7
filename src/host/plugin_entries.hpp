// Plug-in operations written as plain bodies: each entry names its key, declares its arguments
// with the same signature text as the command table ("path: string, options?: FsOptions"), and
// answers from the decoded arguments. The entry decodes the request's arguments (the same
// "invalid args `path` for command `plugin:fs|stat`: ..." texts as the commands), runs the body
// inline or on the blocking pool, turns an escaping exception into its text, and answers once.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/command_request.hpp"

namespace murmurpad::host {

enum class PluginExecution {
  kInline,    // cheap and pure: runs on the calling thread
  kBlocking,  // touches files, processes or the session bus: runs on the blocking pool
};

using PluginBody = std::function<commands::CommandAnswer(const commands::CommandArgs& args)>;

struct PluginEntry {
  std::string_view key;  // "plugin:fs|read_text_file"
  // The arguments, keyed as in the request's JSON object; empty for none. A literal: the decoded
  // arguments refer to its text.
  std::string_view signature;
  PluginExecution execution;
  PluginBody body;
};

// Registers every entry with register_plugin_operation. A signature that does not parse is a
// programming error and panics.
void register_plugin_entries(std::span<const PluginEntry> entries);

}  // namespace murmurpad::host
