// Handing addresses and files to the desktop: the system's default application of an address, as
// the opener plug-in uses it for the pages.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::shell {

// Starts the default application of the address (GIO's default handler of its scheme or, for a
// file URI, of the file's type). Fails with GIO's message. The caller decides what may be opened.
Result<> open_with_default_handler(const std::string& uri);

}  // namespace murmurpad::shell
