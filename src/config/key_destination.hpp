// Where the configuration commands let a stored API key go. A key the user typed into the dialog
// goes where the dialog says; a key taken from the settings goes only to the service it was
// saved for, so that a mistyped or hostile endpoint in the dialog cannot collect it.
#pragma once

#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::config {

// Succeeds when `url` has the scheme, host and port (the scheme's default when none is written)
// of `stored_endpoint`. Otherwise "The saved API key is not sent to <host>; enter the key".
Result<> check_saved_key_origin(std::string_view url, std::string_view stored_endpoint);

}  // namespace murmurpad::config
