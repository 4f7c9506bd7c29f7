// The question before quitting while a setting asks for it, as a GTK message dialog.
#pragma once

#include <optional>
#include <string>

#include "core/ui_texts.hpp"

namespace murmurpad::tray {

// A modal message dialog with the three buttons; the chosen button's text, none when it was
// closed otherwise (Escape, the window's close button). The title heads the dialog as well as its
// window, as the question it is. Main thread.
std::optional<std::string> ask_quit_confirmation(const core::QuitConfirmationTexts& texts);

}  // namespace murmurpad::tray
