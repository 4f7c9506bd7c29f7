/*
 * Creates the span that marks related log lines, along with the request id they share. The id is
 * settled before the log filter is consulted, so callers get one even when no span is made.
 */
#include "commands/trace_span.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace murmurpad::commands {

std::string new_uuid_v4_text() {
  std::random_device random;
  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < id.size(); i += 4) {
    const std::uint32_t word = random();
    // Each 32-bit random word fills four bytes, lowest byte first; four words make up the 16
    // bytes.
    for (std::size_t k = 0; k < 4; ++k) id[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Byte 6 carries the version in its high half (0xAB becomes 0x4B), and byte 8 the variant in its
  // top two bits (0xFF becomes 0xBF).
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[id[i] >> 4]);
    text.push_back(kDigits[id[i] & 0x0F]);
  }
  return text;
}

TraceSpan create_trace_span(std::string_view name, const std::optional<std::string>& session_id,
                            std::optional<std::string> request_id, log::SpanRef parent) {
  TraceSpan trace{.span = nullptr,
                  .request_id = request_id ? std::move(*request_id) : new_uuid_v4_text()};
  // Returning here skips building the fields when the line would be filtered out anyway.
  if (!log::enabled(log::Level::info, kTracingTarget)) return trace;
  std::vector<log::Field> fields{{"span_name", std::string(name)},
                                 {"request_id", trace.request_id}};
  if (session_id) fields.push_back({"session_id", *session_id});
  trace.span = log::make_span(log::Level::info, std::string(kTracingTarget), "trace",
                              std::move(fields), std::move(parent));
  return trace;
}

}  // namespace murmurpad::commands
