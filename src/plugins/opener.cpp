// The opener plug-in:
//   open_url {"url": <text>}               -> null: the system's default handler of the address
//                                            opens it; only addresses of the opener scope
//                                            ("mailto:", "tel:", "http://", "https://") are taken,
//                                            others fail with "Not allowed to open url <url>"
//   reveal_item_in_dir {"paths": [<text>]} -> null: the file manager shows the items (existing
//                                            absolute paths) selected, through the desktop's
//                                            org.freedesktop.FileManager1 service; without one
//                                            the directory of the first item is opened instead
#include "plugins/opener.hpp"

#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_answer.hpp"
#include "frontend/scopes.hpp"
#include "host/plugin_entries.hpp"
#include "log/log.hpp"
#include "plugins/builtins.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using commands::CommandArgs;

constexpr std::string_view kOpenerLogTarget = "murmurpad::shell::opener";
constexpr int kFileManagerTimeoutMs = 5000;

// Takes the message of a GError and frees it.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

Result<std::string> file_uri(const fs::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) return fail(error_text(error));
  std::string text = uri;
  g_free(uri);
  return text;
}

// Asks the desktop's file manager to show the items selected in their folders.
Result<> show_items(const std::vector<std::string>& uris) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return fail(error_text(error));
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) return fail(error_text(error));
  g_variant_unref(reply);
  return {};
}

CommandAnswer open_url(const CommandArgs& args) {
  const std::string& url = args.get<std::string>("url");
  if (!frontend::opener_scope().allows(url)) {
    return commands::error_answer("Not allowed to open url " + url);
  }
  if (Result<> launched = open_with_default_handler(url); !launched) {
    return commands::error_answer("Failed to open url " + url + ": " + launched.error());
  }
  return commands::null_answer();
}

CommandAnswer reveal_item_in_dir(const CommandArgs& args) {
  const auto& paths = args.get<std::vector<std::string>>("paths");
  if (paths.empty()) return commands::error_answer("No item to reveal");
  std::vector<fs::path> items;
  for (const std::string& text : paths) {
    const fs::path path(text);
    std::error_code error;
    if (!path.is_absolute() || !fs::exists(path, error)) {
      return commands::error_answer("Failed to reveal " + text + ": no such file or directory");
    }
    items.push_back(path);
  }
  if (Result<> shown = reveal_files(items); !shown) {
    return commands::error_answer("Failed to reveal " + paths.front() + ": " + shown.error());
  }
  return commands::null_answer();
}

}  // namespace

Result<> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return fail(error_text(error));
  }
  return {};
}

Result<> open_folder(const fs::path& folder) {
  Result<std::string> uri = file_uri(folder);
  if (!uri) return fail(uri.error());
  return open_with_default_handler(*uri);
}

Result<> reveal_files(const std::vector<fs::path>& paths) {
  if (paths.empty()) return fail("No item to reveal");
  std::vector<std::string> uris;
  for (const fs::path& path : paths) {
    Result<std::string> uri = file_uri(path);
    if (!uri) return fail(uri.error());
    uris.push_back(std::move(*uri));
  }
  Result<> shown = show_items(uris);
  if (shown) return {};
  // No file manager service on this desktop: open the folder that holds the first item.
  log::debug(kOpenerLogTarget,
             "No file manager showed the items, opening their folder: " + shown.error());
  return open_folder(paths.front().lexically_normal().parent_path());
}

void register_opener_plugin() {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:opener|open_url", "url: string", kBlocking, &open_url},
      host::PluginEntry{"plugin:opener|reveal_item_in_dir", "paths: path[]", kBlocking,
                        &reveal_item_in_dir},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins
