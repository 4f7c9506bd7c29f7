// The last lines of a log file, read from its end: a log of hundreds of megabytes answers its
// last hundred lines without reading the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::log {

// The last `count` lines of the file as it is at the call, joined by line feeds without a final
// one. A line ends at a line feed (a carriage return before it is dropped); a final line without
// one counts, a final line feed makes no empty line. Fails with the system's text, or when the
// lines read are not UTF-8.
Result<std::string> read_last_lines(const std::filesystem::path& path, std::uint64_t count);

}  // namespace murmurpad::log
