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

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// The double to store for a single-precision value, so that it is written in the float's shortest
// form (0.7f -> 0.7, not 0.699999988079071): the double parsed back from the float's shortest text.
double single_precision(float value);

}  // namespace murmurpad::json
