// The clean form of a realtime text as the bubble shows it: inline tags such as "<end>" taken out
// (an end marker between two words leaves one space), and its last non-empty lines.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace murmurpad::realtime {

// Removes every "<...>" tag of 1 to 20 characters (no ">" inside), left to right. A removed
// "<end>" (any ASCII case) leaves one space when the last non-white-space character before it
// and the next character after it (stepping over tags that follow at once) both exist, neither
// is white space, and they are not both CJK ideographs.
std::string clean_realtime_text(std::string_view text);

struct RealtimeLines {
  std::deque<std::string> lines;  // the last five, trimmed, oldest first
  std::size_t total = 0;          // non-empty lines before the cut
};

// Splits at "\n" ("\r\n" counts as one break), trims each line and drops empty ones.
RealtimeLines split_realtime_lines(std::string_view text);

}  // namespace murmurpad::realtime
