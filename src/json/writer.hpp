// Writing JSON text in the forms our stored files and answers have always had (serde_json's):
// pretty = two spaces per level and "key": value, compact = no white space at all, and no line
// break after the last bracket. Strings stay UTF-8; only the quotation mark, the backslash and the
// control characters are escaped (\b \t \n \f \r, \u00XX for the others). Integers are plain
// decimals; floats take their shortest form with a decimal point, or an exponent below 1e-5 and
// from 1e16 on (1.0, 0.7, 1e-7, 3.4028235e38); an infinity as ±DBL_MAX, a NaN as null.
//
// Apart from the float forms (nlohmann writes 1e-07 and 1e+15), this is nlohmann's dump(2) and
// dump(); unlike dump(), a string holding invalid UTF-8 is written with U+FFFD in place of each
// bad sequence instead of throwing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::json {

std::string to_pretty(const nlohmann::ordered_json& value);
std::string to_compact(const nlohmann::ordered_json& value);
std::string to_pretty(const nlohmann::json& value);
std::string to_compact(const nlohmann::json& value);

// Appends the pretty form of `value` as it stands `depth` levels deep in a pretty document (an
// element of a top-level array is at depth 1), so that a large array can be written one element
// at a time.
void append_pretty(std::string& out, const nlohmann::ordered_json& value, int depth);

// The JSON string literal of a text: quotation marks around it, escaped as above.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// Writes one object member by member, in the form append_pretty gives the same object `depth`
// levels deep: for the elements of a large array, without a nlohmann value for each of them.
class PrettyObject {
 public:
  PrettyObject(std::string& out, int depth) : out_(out), depth_(depth) {}

  PrettyObject& text(std::string_view key, std::string_view value);
  // null when there is none.
  PrettyObject& optional_text(std::string_view key, const std::optional<std::string>& value);
  PrettyObject& boolean(std::string_view key, bool value);
  PrettyObject& number(std::string_view key, std::uint64_t value);
  PrettyObject& texts(std::string_view key, const std::vector<std::string>& values);
  // The closing brace ("{}" for an object without members).
  void close();

 private:
  void key(std::string_view key);
  void line_break(int depth);

  std::string& out_;
  int depth_;
  bool empty_ = true;
};

// The double to store for a single-precision value, so that it is written in the float's shortest
// form (0.7f -> 0.7, not 0.699999988079071): the double parsed back from the float's shortest text.
double single_precision(float value);

}  // namespace murmurpad::json
