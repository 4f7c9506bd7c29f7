/*
 * Shapes values for log lines, error messages and form fields; the functions keep no state, and
 * truncate_for_log is truncate_text with a fixed limit.
 */
#include "net/log_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace murmurpad::net {

namespace {

constexpr std::size_t kLogTextLimit = 500;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string truncate_for_log(std::string_view text) { return truncate_text(text, kLogTextLimit); }

std::string truncate_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte dropped; while it continues a character, the cut would split that
  // character. With limit 4, "abc€" (3 + 3 bytes) steps back from 4 to 3 and gives "abc...", so
  // the dots come on top of the limit.
  std::size_t end = limit;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  std::string cut(text.substr(0, end));
  cut += "...";
  return cut;
}

std::string duration_text(std::chrono::nanoseconds duration) {
  const auto nanos = static_cast<double>(duration.count());
  if (nanos >= 1e9) return fmt::format("{:.2f}s", nanos / 1e9);
  if (nanos >= 1e6) return fmt::format("{:.2f}ms", nanos / 1e6);
  if (nanos >= 1e3) return fmt::format("{:.2f}µs", nanos / 1e3);
  return fmt::format("{:.2f}ns", nanos);
}

std::string form_number(float value) {
  // The shortest form of any float fits in 32 characters, so the conversion cannot run out of
  // room.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace murmurpad::net
