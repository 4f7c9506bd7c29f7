// Where the icon that a desktop entry names (a theme icon name or a file path) comes from. The
// application installs GTK's icon theme (gtk_icon_lookup.hpp) at start-up. Without one, as in the
// headless driver, the name is looked up where icon themes keep their files: in the hicolor
// theme's folders, nearest size first, under $XDG_DATA_HOME and $XDG_DATA_DIRS, then in
// /usr/share/pixmaps.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <functional>
#include <string>

namespace murmurpad::styles {

// The icon at about `size` pixels, owned by the caller; null when there is none by that name, the
// reason when one was found and could not be loaded.
using IconLookup =
    std::function<std::expected<GdkPixbuf*, std::string>(const std::string& icon, int size)>;

// False (and nothing changes) when one is installed already.
bool install_icon_lookup(IconLookup lookup);

// The installed lookup, else the one over the theme folders.
std::expected<GdkPixbuf*, std::string> look_up_icon(const std::string& icon, int size);

}  // namespace murmurpad::styles
