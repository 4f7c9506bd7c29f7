/*
 * Looks up icons through GTK, with scoped pointers releasing the intermediate objects.
 */
#include "styles/gtk_icon_lookup.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace murmurpad::styles {
namespace {

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Null means no such icon, which includes a name GIO cannot parse; an error means an icon was
// found but failed to load.
std::expected<GdkPixbuf*, std::string> look_up(const std::string& name, int size) {
  GError* error = nullptr;
  GPtr<GIcon> icon(g_icon_new_for_string(name.c_str(), &error));
  if (!icon) {
    g_clear_error(&error);
    return nullptr;
  }
  // A theme of our own: the shared one belongs to the main thread.
  GPtr<GtkIconTheme> theme(gtk_icon_theme_new());
  GPtr<GtkIconInfo> info(
      gtk_icon_theme_lookup_by_gicon(theme.get(), icon.get(), size, GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return nullptr;
  // The new pixbuf stays a raw pointer because its reference passes to the caller, who must
  // release it.
  GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info.get(), &error);
  if (pixbuf != nullptr) return pixbuf;
  std::string message = error != nullptr ? error->message : "icon load failed";
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

}  // namespace

IconLookup gtk_icon_lookup() {
  return look_up;
}

}  // namespace murmurpad::styles
