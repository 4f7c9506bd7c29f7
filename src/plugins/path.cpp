// The path plug-in. Pure text operations on paths (nothing is read from disk) and the resolution
// of the named base directories:
//   resolve_directory {"directory": <base directory name>, "path"?: <text>} -> the directory,
//                     with the path joined below it when given
//   resolve    {"paths": [<text>...]}     -> an absolute path: the current directory with each
//                                            path applied in turn (an absolute one restarts)
//   join       {"paths": [<text>...]}     -> the paths joined (an absolute one restarts), normal
//   normalize  {"path"}                   -> "." and ".." removed lexically; "" gives "."
//   basename   {"path", "ext"?}           -> the last name, without `ext` when it ends with it
//   dirname    {"path"}                   -> everything before the last name
//   extname    {"path"}                   -> the extension of the last name, without the dot
//   is_absolute {"path"}                  -> true or false
// A trailing "/" is ignored by basename, dirname, extname and resolve.
#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "plugins/base_directory.hpp"
#include "plugins/builtins.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using commands::CommandArgs;

fs::path without_trailing_separator(fs::path path) {
  while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

fs::path joined(const fs::path& start, const std::vector<std::string>& paths) {
  fs::path result = start;
  for (const std::string& path : paths) result /= path;
  return result.lexically_normal();
}

CommandAnswer text(const fs::path& path) {
  return commands::string_to_json_response(path.string());
}

CommandAnswer resolve_directory(const CommandArgs& args) {
  Result<fs::path> directory = resolve_base_directory(args.get<std::string>("directory"));
  if (!directory) return commands::error_answer(directory.error());
  const std::optional<std::string> path = args.optional<std::string>("path");
  if (!path || path->empty()) return text(*directory);
  return text((*directory / *path).lexically_normal());
}

CommandAnswer resolve(const CommandArgs& args) {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (error)
    return commands::error_answer("Failed to get the current directory: " + error.message());
  return text(
      without_trailing_separator(joined(current, args.get<std::vector<std::string>>("paths"))));
}

CommandAnswer join(const CommandArgs& args) {
  const fs::path path = joined({}, args.get<std::vector<std::string>>("paths"));
  return text(path.empty() ? fs::path(".") : path);
}

CommandAnswer normalize(const CommandArgs& args) {
  const fs::path path = fs::path(args.get<std::string>("path")).lexically_normal();
  return text(path.empty() ? fs::path(".") : path);
}

CommandAnswer basename(const CommandArgs& args) {
  const fs::path path = without_trailing_separator(args.get<std::string>("path"));
  if (!path.has_filename() || path.filename() == "..") {
    return commands::error_answer("Couldn't get the basename");
  }
  std::string name = path.filename().string();
  const std::optional<std::string> ext = args.optional<std::string>("ext");
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  return commands::string_to_json_response(std::move(name));
}

CommandAnswer dirname(const CommandArgs& args) {
  const fs::path path = without_trailing_separator(args.get<std::string>("path"));
  if (!path.has_relative_path() || !path.has_parent_path()) {
    return commands::error_answer("Couldn't get the parent directory");
  }
  return text(path.parent_path());
}

CommandAnswer extname(const CommandArgs& args) {
  const fs::path extension = without_trailing_separator(args.get<std::string>("path")).extension();
  if (extension.native().size() < 2)
    return commands::error_answer("Couldn't get the extension of the file");
  return commands::string_to_json_response(extension.string().substr(1));
}

CommandAnswer is_absolute(const CommandArgs& args) {
  return commands::bool_answer(fs::path(args.get<std::string>("path")).is_absolute());
}

}  // namespace

void register_path_plugin() {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:path|resolve_directory", "directory: string, path?: path", kInline,
                        &resolve_directory},
      host::PluginEntry{"plugin:path|resolve", "paths: path[]", kInline, &resolve},
      host::PluginEntry{"plugin:path|join", "paths: path[]", kInline, &join},
      host::PluginEntry{"plugin:path|normalize", "path: path", kInline, &normalize},
      host::PluginEntry{"plugin:path|basename", "path: path, ext?: string", kInline, &basename},
      host::PluginEntry{"plugin:path|dirname", "path: path", kInline, &dirname},
      host::PluginEntry{"plugin:path|extname", "path: path", kInline, &extname},
      host::PluginEntry{"plugin:path|is_absolute", "path: path", kInline, &is_absolute},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins
