// TextInput on AT-SPI2 (libatspi, called on the main thread): the window manager names the
// active window and its process, the
// accessibility bus that process's focused element. The element's role and name, its states
// and its Text interface answer the snapshot, the selection and the text around the caret.
//
// Our own process is never asked: it answers accessibility requests on its main thread, which
// the caller may be blocking. A focus in our own window, an application without an
// accessibility bridge, nothing focused in it or an unreachable bus are errors; no active window
// at all is the empty snapshot.
#pragma once

#include <memory>

#include "platform/text_input.hpp"

namespace murmurpad::platform::atspi {

std::unique_ptr<TextInput> create_atspi_text_input();

}  // namespace murmurpad::platform::atspi
