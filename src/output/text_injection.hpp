// Delivering a finished text into the application that holds the keyboard focus: pasted
// through the clipboard (the user's clipboard put back afterwards), or typed character by
// character when the clipboard is switched off or the paste cannot be done.
//
// inject_text blocks until the text is pasted or typed; asynchronous callers run it on the
// blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::output {

// Trailing white space and "+" removed repeatedly from the end, then white space at both ends.
std::string_view trim_text_end(std::string_view text);

Result<> inject_text(std::string text, bool skip_trim);

// Types `text` through the process's typing keyboard: a carriage return is skipped, a line feed
// is Shift+Return followed by a wait until the focused element shows it (at most 500 ms; 8 ms for
// an element that cannot be read), every other character one key entry followed by 2 ms.
Result<> type_text(std::string_view text);

}  // namespace murmurpad::output
