#include "unicode/utf8.hpp"

#include <cstdint>

namespace murmurpad::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The range the second byte of a sequence must fall in, by lead byte (Unicode Table 3-7). This
// is what rules out overlong forms, surrogates and values above U+10FFFF at the earliest byte,
// which in turn decides where a maximal invalid subpart ends.
struct LeadInfo {
  int length;  // 0 for a byte that never starts a sequence
  unsigned char second_low;
  unsigned char second_high;
};

LeadInfo lead_info(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (in_range(lead, 0xC2, 0xDF)) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (in_range(lead, 0xE1, 0xEF)) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (in_range(lead, 0xF1, 0xF3)) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes consumed; for an invalid sequence its maximal subpart (>= 1)
  bool valid;
};

Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const unsigned char lead = byte(0);
  const LeadInfo info = lead_info(lead);
  if (info.length == 1) return {lead, 1, true};
  if (info.length == 0) return {kReplacement, 1, false};

  const std::size_t available = bytes.size() - pos;
  char32_t value = lead & (0xFF >> (info.length + 1));
  for (int i = 1; i < info.length; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index >= available) return {kReplacement, index, false};
    const unsigned char next = byte(index);
    const bool ok =
        i == 1 ? in_range(next, info.second_low, info.second_high) : in_range(next, 0x80, 0xBF);
    if (!ok) return {kReplacement, index, false};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, static_cast<std::size_t>(info.length), true};
}

std::size_t ascii_prefix_length(std::string_view bytes, std::size_t pos) {
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while ((pos = ascii_prefix_length(bytes, pos)) < bytes.size()) {
    const Decoded decoded = decode_at(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string from_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, decode_next(bytes, pos));
  return out;
}

std::size_t scalar_count(std::string_view utf8) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t ascii_end = ascii_prefix_length(utf8, pos);
    count += ascii_end - pos;
    pos = ascii_end;
    if (pos < utf8.size()) {
      decode_next(utf8, pos);
      ++count;
    }
  }
  return count;
}

char32_t decode_next(std::string_view bytes, std::size_t& pos) {
  const Decoded decoded = decode_at(bytes, pos);
  pos += decoded.length;
  return decoded.scalar;
}

void append_utf8(std::string& out, char32_t scalar) {
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  const std::uint32_t c = scalar;
  // Surrogates and values above U+10FFFF are not scalar values; they are written as U+FFFD so
  // the output stays valid UTF-8.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    append_utf8(out, kReplacement);
  } else if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

std::u32string to_utf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(decode_next(utf8, pos));
  return out;
}

}  // namespace murmurpad::unicode
