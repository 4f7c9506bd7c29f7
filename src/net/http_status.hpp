// Standard reason phrases of HTTP status codes. Messages and logs name a status by the number
// and our own phrase, never by the phrase a server sent (HTTP/2 sends none at all).
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::net {

// The standard phrase of a status code ("Too Many Requests" for 429); empty when the code has
// none.
std::string_view reason_phrase(int status);

// The number, a space and the phrase: "401 Unauthorized"; a code without a standard phrase is
// written "599 <unknown status code>".
std::string status_text(int status);

}  // namespace murmurpad::net
