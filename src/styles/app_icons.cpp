/*
 * Turns an application identifier into a 64 by 64 PNG file. The identifier is resolved to a
 * desktop entry, the entry's icon is loaded and scaled, and the result is written out; the first
 * step that fails ends the chain with its own error. The path helpers derive the cache file from
 * the same identifier, so icon_cached finds an icon only if extract_app_icon was given the path
 * from icon_file_path.
 */
#include "styles/app_icons.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <optional>
#include <system_error>

#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "styles/desktop_entries.hpp"
#include "styles/icon_lookup.hpp"
#include "styles/style_files.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

constexpr int kIconSize = 64;

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Takes ownership of the error, so the message is copied before the error is freed. The fallback
// serves a call that failed without setting one.
std::string take_message(GError* error, std::string_view fallback) {
  if (error == nullptr) return std::string(fallback);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// Compares whole path components, not characters: "/usr/share/applications-old/a.desktop" is not
// inside "/usr/share/applications", because "applications-old" differs from "applications". Both
// paths must already be canonical, since ".." and links are not resolved here.
bool is_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

// An entry file is accepted only where the desktop keeps its application entries, so that an
// identifier from the front end cannot make us read (or report about) any other file.
std::optional<DesktopEntry> entry_in_application_dirs(const fs::path& path) {
  std::error_code error;
  // Links and ".." are resolved before the test, so an entry counts by where its target lies and
  // not by how the path was spelled.
  const fs::path canonical = fs::canonical(path, error);
  if (error || !fs::is_regular_file(canonical, error)) return std::nullopt;
  for (const fs::path& dir : application_dirs()) {
    // The weak form accepts a directory that does not exist. Each call resets the error code, so
    // one unresolvable directory is skipped without ending the search.
    const fs::path root = fs::weakly_canonical(dir, error);
    if (!error && is_inside(canonical, root)) return desktop_entry_from_file(canonical);
  }
  return std::nullopt;
}

// The form of the identifier picks the route: "firefox" is looked up as an id,
// "/usr/share/applications/firefox.desktop" is read as an entry file, and "/usr/bin/firefox" is
// matched against the programs of the installed entries.
std::optional<DesktopEntry> resolve_entry(const std::string& identifier) {
  if (identifier.find('/') == std::string::npos) return desktop_entry_by_id(identifier);
  if (identifier.ends_with(".desktop")) return entry_in_application_dirs(identifier);
  return desktop_entry_for_executable(identifier);
}

AppIconResult<GPtr<GdkPixbuf>> load_icon(const DesktopEntry& entry) {
  const auto missing = [&] {
    return std::unexpected(AppIconError::icon_extraction("No icon found in " + entry.path));
  };
  if (entry.icon.empty()) return missing();
  std::expected<GdkPixbuf*, std::string> found = look_up_icon(entry.icon, kIconSize);
  if (!found) return std::unexpected(AppIconError::icon_extraction(std::move(found.error())));
  // The lookup has two ways to come back without an icon: an error carrying a message, handled
  // above, and a null pixbuf, which is reported as a missing icon.
  if (*found == nullptr) return missing();
  GPtr<GdkPixbuf> pixbuf(*found);
  if (gdk_pixbuf_get_width(pixbuf.get()) != kIconSize ||
      gdk_pixbuf_get_height(pixbuf.get()) != kIconSize) {
    // The scaled copy is made before reset releases the source, so the source is still alive while
    // it is read. Width and height are both forced to 64, so an icon that is not square is
    // stretched.
    pixbuf.reset(
        gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
    if (!pixbuf) return std::unexpected(AppIconError::icon_extraction("icon scaling failed"));
  }
  return pixbuf;
}

// Encoded in memory, then written like every other file of the data folder: atomically and
// readable by the owner only.
AppIconResult<> save_png(GdkPixbuf* pixbuf, const fs::path& output) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr) == FALSE) {
    return std::unexpected(AppIconError::icon_extraction(take_message(error, "PNG write failed")));
  }
  const std::unique_ptr<gchar, decltype(&g_free)> owned(buffer, &g_free);
  // The explicit size is needed because PNG data contains zero bytes, at which a view built from
  // the pointer alone would end.
  if (Result<> written = os::write_file_atomic(output, std::string_view(buffer, size), 0600);
      !written) {
    return std::unexpected(AppIconError::icon_extraction(written.error()));
  }
  return {};
}

}  // namespace

// Replacing the slashes keeps the name a single path component: "/usr/bin/foo" becomes
// "_usr_bin_foo".
std::string sanitize_icon_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default: break;
    }
  }
  return name;
}

fs::path icon_file_path(const fs::path& icon_dir, std::string_view identifier) {
  return icon_dir / (sanitize_icon_name(identifier) + ".png");
}

// The folder name here must stay the same as in icon_dir_of, or the front end is pointed away from
// the files.
std::string relative_icon_path(std::string_view identifier) {
  return "app_icons/" + sanitize_icon_name(identifier) + ".png";
}

fs::path icon_dir_of(const fs::path& app_data_dir) { return app_data_dir / "app_icons"; }

bool icon_cached(const fs::path& icon_dir, std::string_view identifier) {
  return status_readable(icon_file_path(icon_dir, identifier));
}

AppIconResult<> ensure_icon_dir(const fs::path& icon_dir) {
  if (status_readable(icon_dir)) return {};
  if (Result<> made = os::create_private_dirs(icon_dir); !made) {
    return std::unexpected(AppIconError::io(made.error()));
  }
  return {};
}

AppIconResult<> extract_app_icon(const std::string& identifier, const fs::path& output) {
  auto entry = resolve_entry(identifier);
  if (!entry) return std::unexpected(AppIconError::app_not_found(identifier));
  auto pixbuf = load_icon(*entry);
  // The error is wrapped again because the two results hold different value types.
  if (!pixbuf) return std::unexpected(std::move(pixbuf.error()));
  return save_png(pixbuf->get(), output);
}

}  // namespace murmurpad::styles
