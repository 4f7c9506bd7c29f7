/*
 * Reads installed applications through GIO and copies what is needed into plain DesktopEntry
 * values. Entries can be listed in full, found by id, read from a file, or searched for by the
 * executable they start; all these routes build their result in entry_of. The GLib objects are
 * released before each function returns, so an entry holds no pointer into them.
 */
#include "styles/desktop_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <memory>
#include <system_error>

#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

struct AppInfoDeleter {
  // Needs no null test, because unique_ptr calls its deleter only for a pointer that is not null.
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, AppInfoDeleter>;

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

std::string desktop_id_stem(std::string id) {
  // 8 is the length of ".desktop": "org.gnome.gedit.desktop" becomes "org.gnome.gedit", and an id
  // without the suffix stays as it is.
  if (id.ends_with(".desktop")) id.resize(id.size() - 8);
  return id;
}

// The program of an Exec line: its first word after GLib's shell-style splitting.
std::optional<std::string> exec_program(const char* exec) {
  if (exec == nullptr) return std::nullopt;
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr) || argc == 0) return std::nullopt;
  // Copied before the vector is freed. "firefox %u" gives "firefox"; arguments and field codes are
  // dropped.
  std::string program = argv[0];
  g_strfreev(argv);
  return program;
}

DesktopEntry entry_of(GDesktopAppInfo* info, std::string id) {
  DesktopEntry entry;
  entry.id = desktop_id_stem(std::move(id));
  GAppInfo* app = G_APP_INFO(info);
  entry.name = text_or_empty(g_app_info_get_name(app));
  // Relies on the id having been set above, so an entry without a name still shows something.
  if (entry.name.empty()) entry.name = entry.id;
  entry.path = text_or_empty(g_desktop_app_info_get_filename(info));
  entry.listed = g_app_info_should_show(app) != FALSE;
  if (const char* categories = g_desktop_app_info_get_categories(info)) {
    gchar** parts = g_strsplit(categories, ";", -1);
    for (gchar** part = parts; *part != nullptr; ++part) {
      // A list such as "Network;WebBrowser;" ends in a separator and so yields an empty last part,
      // which is skipped.
      if (**part != '\0') entry.categories.emplace_back(*part);
    }
    g_strfreev(parts);
  }
  entry.startup_wm_class = text_or_empty(g_desktop_app_info_get_startup_wm_class(info));
  if (auto program = exec_program(g_app_info_get_commandline(app))) {
    entry.programs.push_back(std::move(*program));
  }
  // This getter returns a new string that must be freed, unlike the ones above, whose text belongs
  // to the info object.
  gchar* icon = g_desktop_app_info_get_string(info, "Icon");
  if (icon != nullptr) {
    entry.icon = icon;
    g_free(icon);
  }
  gchar* try_exec = g_desktop_app_info_get_string(info, "TryExec");
  if (try_exec != nullptr) {
    entry.programs.emplace_back(try_exec);
    g_free(try_exec);
  }
  return entry;
}

// The file a program name runs: itself when it has a slash, else the first match in PATH.
std::optional<fs::path> resolve_program(const std::string& program) {
  gchar* found = g_find_program_in_path(program.c_str());
  if (found == nullptr) return std::nullopt;
  fs::path path(found);
  g_free(found);
  std::error_code error;
  // Resolving links lets a program and a link to it compare as the same file.
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace

std::vector<DesktopEntry> all_desktop_entries() {
  std::vector<DesktopEntry> entries;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* app = static_cast<GAppInfo*>(item->data);
    if (G_IS_DESKTOP_APP_INFO(app)) {
      entries.push_back(entry_of(G_DESKTOP_APP_INFO(app), text_or_empty(g_app_info_get_id(app))));
    }
  }
  // Frees the list and drops its reference to each application, which is possible because the
  // entries are copies.
  g_list_free_full(all, g_object_unref);
  return entries;
}

std::optional<DesktopEntry> desktop_entry_by_id(const std::string& id) {
  // The id comes without its suffix, which is added below, and a slash is refused so that this
  // route takes only ids, never paths.
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  AppInfoPtr info(g_desktop_app_info_new((id + ".desktop").c_str()));
  if (!info) return std::nullopt;
  return entry_of(info.get(), id);
}

std::optional<DesktopEntry> desktop_entry_from_file(const fs::path& path) {
  AppInfoPtr info(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) return std::nullopt;
  const char* id = g_app_info_get_id(G_APP_INFO(info.get()));
  // The file name takes the place of a missing id, and entry_of removes its suffix.
  return entry_of(info.get(), id != nullptr ? id : path.filename().string());
}

// Searches in two passes over one loaded list. An entry whose Exec or TryExec program is the same
// file wins over any match by name; only when there is none is the file name compared with ids and
// window classes, ignoring ASCII case. For "/opt/foo/Foo", an entry with the id "foo" matches in
// the second pass.
std::optional<DesktopEntry> desktop_entry_for_executable(const fs::path& path) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return std::nullopt;
  const std::vector<DesktopEntry> entries = all_desktop_entries();
  for (const DesktopEntry& entry : entries) {
    for (const std::string& program : entry.programs) {
      // A program that cannot be resolved gives an empty optional, which never equals the target.
      if (resolve_program(program) == target) return entry;
    }
  }
  // Taken from the path as given, not from the resolved target, so the name of a link is the one
  // compared.
  const std::string name = path.filename().string();
  for (const DesktopEntry& entry : entries) {
    if (unicode::ascii_iequals(entry.id, name) ||
        (!entry.startup_wm_class.empty() && unicode::ascii_iequals(entry.startup_wm_class, name))) {
      return entry;
    }
  }
  return std::nullopt;
}

// Lists the user's directory first, then the system ones in GLib's order. The directories are not
// checked, so some may not exist.
std::vector<fs::path> application_dirs() {
  std::vector<fs::path> dirs;
  dirs.push_back(fs::path(g_get_user_data_dir()) / "applications");
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    dirs.push_back(fs::path(*dir) / "applications");
  }
  return dirs;
}

}  // namespace murmurpad::styles
