// The names of the events the back end sends to the pages.
#pragma once

#include <string_view>

namespace murmurpad::host {

// Event names are non-empty and made of ASCII letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

}  // namespace murmurpad::host
