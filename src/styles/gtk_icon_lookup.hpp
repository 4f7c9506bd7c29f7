// The application's icon lookup: GTK's icon theme, the desktop's own theme first.
#pragma once

#include "styles/icon_lookup.hpp"

namespace murmurpad::styles {

IconLookup gtk_icon_lookup();

}  // namespace murmurpad::styles
