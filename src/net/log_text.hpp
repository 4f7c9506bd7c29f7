// Texts made for log lines and error messages: bodies cut to a readable length, waits written
// the way every retry line writes them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace murmurpad::net {

// The text unchanged when it has at most 500 bytes; otherwise its longest prefix of at most 500
// bytes that ends on a character boundary, followed by "...".
std::string truncate_for_log(std::string_view text);
// The same with a limit of `limit` bytes.
std::string truncate_text(std::string_view text, std::size_t limit);

// A duration with two decimals in the largest unit that fits: "2.00s", "612.35ms", "1.50µs",
// "0.00ns".
std::string duration_text(std::chrono::nanoseconds duration);

// A multipart number field: the float's shortest decimal form without a forced fraction ("0.3",
// "0", "1").
std::string form_number(float value);

}  // namespace murmurpad::net
