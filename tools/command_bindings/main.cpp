// Writes the pages' `CommandBindings` module (TypeScript) from the command table, so that the
// names, argument keys and their order cannot drift apart between the back end and the pages.
//
//   murmurpad-command-bindings <output .ts>
//
// Every row the table marks for the pages becomes one method: the command name in camelCase,
// the argument keys in table order as positional parameters. Bound methods answer the result
// envelope, plain ones the command's value. Rows marked as direct calls get no method.
#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/argument_spec.hpp"
#include "commands/command_table.hpp"

namespace {

using murmurpad::commands::ArgKind;
using murmurpad::commands::ArgSpec;
using murmurpad::commands::CommandSpec;
using murmurpad::commands::PageBinding;

std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper_next = false;
  for (char c : snake) {
    if (c == '_') {
      upper_next = true;
    } else if (upper_next) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      upper_next = false;
    } else {
      out += c;
    }
  }
  return out;
}

std::string script_type(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::kText:
    case ArgKind::kUuid: return "string";
    case ArgKind::kFlag: return "boolean";
    case ArgKind::kU32:
    case ArgKind::kU64:
    case ArgKind::kF32:
    case ArgKind::kF64: return "number";
    case ArgKind::kTextList: return "string[]";
    case ArgKind::kByteList: return "ArrayLike<number>";
    case ArgKind::kRecord: return arg.type.ends_with("[]") ? "unknown[]" : "unknown";
  }
  return "unknown";
}

std::string method(const CommandSpec& command, const std::vector<ArgSpec>& args) {
  // An optional argument may be left out only when no required one follows it; before a
  // required one it is still nullable.
  std::size_t required_tail = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].optional) required_tail = i + 1;
  }
  std::string params;
  std::string keys;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgSpec& arg = args[i];
    if (!params.empty()) {
      params += ", ";
      keys += ", ";
    }
    const bool omissible = arg.optional && i >= required_tail;
    params += std::string(arg.key) + (omissible ? "?: " : ": ") + script_type(arg) +
              (arg.optional ? " | null" : "") + (arg.optional && !omissible ? " | undefined" : "");
    keys += arg.key;
  }
  const bool plain = command.binding == PageBinding::kPlain;
  std::ostringstream out;
  out << "  " << camel_case(command.name) << "<T = unknown>(" << params << "): Promise<"
      << (plain ? "T" : "CommandResult<T>") << "> {\n"
      << "    return " << (plain ? "invoke" : "invokeBound") << "<T>('" << command.name
      << "', {" << (keys.empty() ? "" : " " + keys + " ") << "});\n"
      << "  },\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: murmurpad-command-bindings <output .ts>\n";
    return 2;
  }
  std::ostringstream module;
  module << "// Generated from the command table by tools/command_bindings; do not edit.\n"
         << "import { invoke, invokeBound, type CommandResult } from '$lib/bridge';\n\n"
         << "export const CommandBindings = {\n";
  for (const CommandSpec& command : murmurpad::commands::command_table()) {
    if (command.binding != PageBinding::kBound && command.binding != PageBinding::kPlain) continue;
    const auto* row = murmurpad::commands::find_command(command.name);
    module << method(command, row->args);
  }
  module << "};\n\nexport type CommandBindingsType = typeof CommandBindings;\n";

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << module.str();
  if (!file.flush()) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
