// The clipboard of the application: GTK's CLIPBOARD selection.
#pragma once

#include "output/clipboard.hpp"

namespace murmurpad::output {

ClipboardAccess gtk_clipboard();

}  // namespace murmurpad::output
