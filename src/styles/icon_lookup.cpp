#include "styles/icon_lookup.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/set_once.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

runtime::SetOnce<IconLookup> g_lookup;

std::vector<fs::path> icon_bases() {
  std::vector<fs::path> bases;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home != nullptr && *home != '\0') {
    bases.emplace_back(fs::path(home) / "icons");
  } else if (const char* user = std::getenv("HOME"); user != nullptr) {
    bases.emplace_back(fs::path(user) / ".local/share/icons");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty()) bases.emplace_back(fs::path(dir) / "icons");
  }
  return bases;
}

// A folder of a theme's index with its distance from the size asked for; a scalable folder counts
// as the size itself.
struct ThemeFolder {
  int distance = 0;
  std::string name;
};

// The folders that the theme's index under `theme` lists, in its order; none without an index.
std::vector<ThemeFolder> theme_folders(const fs::path& theme, int size) {
  std::vector<ThemeFolder> folders;
  GKeyFile* index = g_key_file_new();
  // The theme index lists its folders with commas.
  g_key_file_set_list_separator(index, ',');
  if (g_key_file_load_from_file(index, (theme / "index.theme").c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar** names =
        g_key_file_get_string_list(index, "Icon Theme", "Directories", nullptr, nullptr);
    for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
      gchar* type = g_key_file_get_string(index, *name, "Type", nullptr);
      const bool scalable = type != nullptr && std::string_view(type) == "Scalable";
      g_free(type);
      GError* error = nullptr;
      const int nominal = g_key_file_get_integer(index, *name, "Size", &error);
      const int distance = scalable ? 0 : error != nullptr ? 1 << 20 : std::abs(nominal - size);
      g_clear_error(&error);
      folders.push_back(ThemeFolder{distance, *name});
    }
    g_strfreev(names);
  }
  g_key_file_free(index);
  return folders;
}

std::optional<fs::path> icon_file(const fs::path& folder, const std::string& name) {
  for (const char* extension : {".png", ".svg", ".xpm"}) {
    fs::path candidate = folder / (name + extension);
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

// As GTK reads a theme: the index of the first data directory that has one lists the folders, and
// each folder is looked for in every data directory, so that icons installed where the index is
// not (the user's data directory, a package manager's) are found. The nearest size wins; between
// folders as near, the earlier data directory, then the index's order.
std::optional<fs::path> find_icon_file(const std::string& icon, int size) {
  if (fs::path(icon).is_absolute()) {
    std::error_code error;
    return fs::is_regular_file(icon, error) ? std::optional<fs::path>(icon) : std::nullopt;
  }
  const std::vector<fs::path> bases = icon_bases();
  std::vector<ThemeFolder> folders;
  for (const fs::path& base : bases) {
    folders = theme_folders(base / "hicolor", size);
    if (!folders.empty()) break;
  }
  std::vector<std::pair<int, fs::path>> candidates;
  for (const fs::path& base : bases) {
    for (const ThemeFolder& folder : folders) {
      candidates.emplace_back(folder.distance, base / "hicolor" / folder.name);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [distance, folder] : candidates) {
    if (auto found = icon_file(folder, icon)) return found;
  }
  return icon_file("/usr/share/pixmaps", icon);
}

std::expected<GdkPixbuf*, std::string> look_up_theme_file(const std::string& icon, int size) {
  const std::optional<fs::path> file = find_icon_file(icon, size);
  if (!file) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file->c_str(), size, size, &error);
  if (pixbuf != nullptr) return pixbuf;
  std::string message = error != nullptr ? error->message : "icon load failed";
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

}  // namespace

bool install_icon_lookup(IconLookup lookup) {
  return g_lookup.set(std::move(lookup));
}

std::expected<GdkPixbuf*, std::string> look_up_icon(const std::string& icon, int size) {
  if (const IconLookup* lookup = g_lookup.get()) return (*lookup)(icon, size);
  return look_up_theme_file(icon, size);
}

}  // namespace murmurpad::styles
