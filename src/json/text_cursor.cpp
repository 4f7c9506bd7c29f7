/*
 * Reads brackets, null, booleans, unsigned integers and strings straight from the text, in
 * whatever order the caller asks for them. Each public call starts with peek(), which moves the
 * shared position past white space, and a text that does not fit gives false without a message.
 * Nothing rewinds: after a failed number or string the position may stand inside the token.
 */
#include "json/text_cursor.hpp"

#include "unicode/utf8.hpp"

namespace murmurpad::json {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

char TextCursor::peek() {
  while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
  // A zero byte in the text looks the same as the end here; at_end() tells them apart by position.
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool TextCursor::take(char bracket) {
  if (peek() != bracket) return false;
  ++pos_;
  return true;
}

bool TextCursor::take_null() {
  // substr() shortens itself near the end, so a cut "nul" simply compares unequal. What follows
  // the word is left for the next call.
  if (peek() != 'n' || text_.substr(pos_, 4) != "null") return false;
  pos_ += 4;
  return true;
}

bool TextCursor::read_bool(bool& out) {
  const char first = peek();
  // Any first character other than t selects "false"; the test below then rejects those that are
  // not f.
  const std::string_view word = first == 't' ? "true" : "false";
  if ((first != 't' && first != 'f') || text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  out = first == 't';
  return true;
}

bool TextCursor::read_unsigned(std::uint64_t& out) {
  const char first = peek();
  if (first < '0' || first > '9') return false;
  std::uint64_t value = 0;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
    // Tests before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 gives
    // exactly UINT64_MAX and passes, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;  // beyond 64 bits
    value = value * 10 + digit;
    ++pos_;
  }
  // A leading zero, a fraction or an exponent: not the plain form.
  if (first == '0' && pos_ - start > 1) return false;
  // "12.5" fails here with the 12 already consumed; `out` is written only on success.
  if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
    return false;
  }
  out = value;
  return true;
}

bool TextCursor::read_string(std::string& out) {
  if (peek() != '"') return false;
  ++pos_;
  out.clear();
  bool ascii = true;
  // Start of the stretch not yet copied. For ab\ncd, "ab" is appended at the backslash, the escape
  // adds the newline, and the run restarts at c.
  std::size_t run = pos_;
  while (pos_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20) {
      out.append(text_.substr(run, pos_ - run));
      if (c < 0x20) return false;
      if (c == '"') {
        ++pos_;
        // Plain ASCII skips the UTF-8 check; one raw byte of 0x80 or more makes the whole decoded
        // string go through it.
        return ascii || unicode::is_valid_utf8(out);
      }
      if (!read_escape(out)) return false;
      run = pos_;
      continue;
    }
    ascii = ascii && c < 0x80;
    ++pos_;
  }
  return false;
}

bool TextCursor::read_escape(std::string& out) {
  // Entered with the position on the backslash; on success it is left just after the escape, where
  // the next run starts.
  ++pos_;  // the backslash
  if (pos_ >= text_.size()) return false;
  const char kind = text_[pos_++];
  switch (kind) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (text_.substr(pos_, 2) != "\\u") return false;
    pos_ += 2;
    if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    // Joins the pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  unicode::append_utf8(out, static_cast<char32_t>(unit));
  return true;
}

bool TextCursor::read_hex4(std::uint32_t& out) {
  // Checked once up front, so the four reads below need no bounds test.
  if (pos_ + 4 > text_.size()) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(text_[pos_++]);
    if (digit < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool TextCursor::at_end() {
  // Called only to skip trailing white space.
  peek();
  return pos_ == text_.size();
}

}  // namespace murmurpad::json
