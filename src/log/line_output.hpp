// Where the log writer thread puts finished lines.
#pragma once

#include <string_view>

namespace murmurpad::log {

class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // The line has no end-of-line; the output adds one.
  virtual void write_line(std::string_view line) = 0;
  virtual void flush() = 0;
};

}  // namespace murmurpad::log
