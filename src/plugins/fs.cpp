// The file-system plug-in: reading only, and only inside the file-system scope (the
// application-data directory and everything below it). Every operation takes
//   {"path": <text>, "options": {"baseDir": <base directory name>}}   (options optional)
// where a relative path is taken below the base directory (plugins/base_directory.hpp); the
// path is checked against the scope after it is made canonical, so "../" and symbolic links that
// point outside are refused ("path not allowed on the configured scope: <path>").
//
//   exists          -> true or false
//   stat, lstat     -> {"isFile", "isDirectory", "isSymlink", "size", "mtime", "atime" (ms since
//                      the epoch), "readonly", "mode", "uid", "gid"}; lstat does not follow a
//                      final symbolic link
//   read_file       -> the bytes as a list of numbers
//   read_text_file  -> the text (invalid UTF-8 replaced by U+FFFD)
//   read_dir        -> [{"name", "isDirectory", "isFile", "isSymlink"}], sorted by name
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_answer.hpp"
#include "frontend/scopes.hpp"
#include "host/plugin_entries.hpp"
#include "os/atomic_file.hpp"
#include "plugins/base_directory.hpp"
#include "plugins/builtins.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using commands::CommandArgs;

constexpr std::string_view kPathArgs = "path: path, options?: FsOptions";

// The path as the page names it: the path itself, or the path below options.baseDir.
Result<fs::path> named_path(const CommandArgs& args) {
  fs::path path(args.get<std::string>("path"));
  const std::optional<nlohmann::json> options = args.optional<nlohmann::json>("options");
  if (!options || !options->is_object()) return path;
  const auto base = options->find("baseDir");
  if (base == options->end() || base->is_null()) return path;
  if (!base->is_string()) return fail("invalid base directory: expected a text");
  Result<fs::path> directory = resolve_base_directory(base->get<std::string>());
  if (!directory) return fail(directory.error());
  return *directory / path;
}

enum class FinalLink { kFollow, kKeep };

// The canonical path of the request inside the scope.
Result<fs::path> scoped_path(const CommandArgs& args, FinalLink final_link = FinalLink::kFollow) {
  Result<fs::path> path = named_path(args);
  if (!path) return path;
  if (final_link == FinalLink::kKeep) return frontend::fs_scope().check_entry(*path);
  return frontend::fs_scope().check(*path);
}

std::string display(const fs::path& path) {
  return unicode::from_utf8_lossy(path.string());
}

std::int64_t milliseconds(const timespec& time) {
  return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

nlohmann::ordered_json file_info(const struct stat& info) {
  return {
      {"isFile", S_ISREG(info.st_mode)},        {"isDirectory", S_ISDIR(info.st_mode)},
      {"isSymlink", S_ISLNK(info.st_mode)},     {"size", std::uint64_t(info.st_size)},
      {"mtime", milliseconds(info.st_mtim)},    {"atime", milliseconds(info.st_atim)},
      {"readonly", (info.st_mode & 0222) == 0}, {"mode", std::uint32_t(info.st_mode)},
      {"uid", std::uint32_t(info.st_uid)},      {"gid", std::uint32_t(info.st_gid)},
  };
}

CommandAnswer stat_answer(const CommandArgs& args, FinalLink final_link) {
  Result<fs::path> path = scoped_path(args, final_link);
  if (!path) return commands::error_answer(path.error());
  struct stat info {};
  const int status =
      final_link == FinalLink::kKeep ? ::lstat(path->c_str(), &info) : ::stat(path->c_str(), &info);
  if (status != 0) {
    return commands::error_answer("Failed to get information about " + display(*path) + ": " +
                                  std::strerror(errno));
  }
  return commands::value_answer(file_info(info));
}

CommandAnswer path_exists(const CommandArgs& args) {
  Result<fs::path> path = scoped_path(args);
  if (!path) return commands::error_answer(path.error());
  std::error_code error;
  return commands::bool_answer(fs::exists(*path, error));
}

CommandAnswer stat_path(const CommandArgs& args) {
  return stat_answer(args, FinalLink::kFollow);
}

CommandAnswer lstat_path(const CommandArgs& args) {
  return stat_answer(args, FinalLink::kKeep);
}

Result<std::string> read_scoped_file(const CommandArgs& args) {
  Result<fs::path> path = scoped_path(args);
  if (!path) return fail(path.error());
  Result<std::string> bytes = os::read_file(*path, os::kHistoryFileLimit);
  if (!bytes) return fail("Failed to read " + display(*path) + ": " + bytes.error());
  return bytes;
}

CommandAnswer read_file(const CommandArgs& args) {
  Result<std::string> bytes = read_scoped_file(args);
  if (!bytes) return commands::error_answer(bytes.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  list.get_ref<nlohmann::ordered_json::array_t&>().reserve(bytes->size());
  for (char byte : *bytes) list.push_back(static_cast<unsigned char>(byte));
  return commands::value_answer(list);
}

CommandAnswer read_text_file(const CommandArgs& args) {
  Result<std::string> bytes = read_scoped_file(args);
  if (!bytes) return commands::error_answer(bytes.error());
  return commands::string_to_json_response(std::move(*bytes));
}

CommandAnswer read_dir(const CommandArgs& args) {
  Result<fs::path> path = scoped_path(args);
  if (!path) return commands::error_answer(path.error());
  std::error_code error;
  fs::directory_iterator entries(*path, error);
  if (error) {
    return commands::error_answer("Failed to read directory " + display(*path) + ": " +
                                  error.message());
  }
  std::vector<nlohmann::ordered_json> listed;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ignored;
    listed.push_back({
        {"name", display(entry.path().filename())},
        {"isDirectory", entry.is_directory(ignored)},
        {"isFile", entry.is_regular_file(ignored)},
        {"isSymlink", entry.is_symlink(ignored)},
    });
  }
  std::ranges::sort(listed, {}, [](const nlohmann::ordered_json& entry) {
    return entry["name"].get<std::string>();
  });
  return commands::value_answer(nlohmann::ordered_json(std::move(listed)));
}

}  // namespace

void register_fs_plugin() {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:fs|exists", kPathArgs, kBlocking, &path_exists},
      host::PluginEntry{"plugin:fs|stat", kPathArgs, kBlocking, &stat_path},
      host::PluginEntry{"plugin:fs|lstat", kPathArgs, kBlocking, &lstat_path},
      host::PluginEntry{"plugin:fs|read_file", kPathArgs, kBlocking, &read_file},
      host::PluginEntry{"plugin:fs|read_text_file", kPathArgs, kBlocking, &read_text_file},
      host::PluginEntry{"plugin:fs|read_dir", kPathArgs, kBlocking, &read_dir},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins
