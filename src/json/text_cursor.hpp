// Reading a document of a known shape straight from its text, for the large documents a generic
// tree would cost too much for (the week files, a history import). The cursor reads only the
// plain form of each value; every step answers false where the text is anything else: a syntax
// error, but also an escape it does not read, a number with a fraction or a sign, an unknown key
// the caller does not skip. A caller that meets a false reads the whole document again with the
// strict reader (strict_reader.hpp), which gives the exact answer and message: what the cursor
// accepts, the strict reader accepts with the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace murmurpad::json {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  // Consumes `bracket` ('[', '{', ']', '}', ',' or ':') after white space; false when something
  // else comes next.
  bool take(char bracket);
  // The same when `bracket` comes next; false, consuming nothing but the white space, otherwise.
  bool take_if(char bracket) { return peek() == bracket && take(bracket); }
  // True when a value that is `null` comes next, and consumes it.
  bool take_null();

  // A string: its bytes unescaped (\" \\ \/ \b \f \n \r \t and \uXXXX, surrogate pairs
  // included), checked to be UTF-8.
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  // A decimal integer that fits 64 bits, without sign, fraction or exponent.
  bool read_unsigned(std::uint64_t& out);
  // Only white space is left.
  bool at_end();

 private:
  char peek();
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace murmurpad::json
