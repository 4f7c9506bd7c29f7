#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace murmurpad::json::detail {
namespace {

// A finite double as its shortest round-trip digits: value = 0.<digits> x 10^point, sign apart.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;  // digits before the decimal point; <= 0 when the value is below 0.1
};

Decimal shortest_decimal(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal decimal;
  std::size_t i = 0;
  if (text[i] == '-') {
    decimal.negative = true;
    ++i;
  }
  const std::size_t exponent_mark = text.find('e');
  for (; i < exponent_mark; ++i) {
    if (text[i] != '.') decimal.digits.push_back(text[i]);
  }
  int exponent = 0;
  const char* first = text.data() + exponent_mark + 1;
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), exponent);
  decimal.point = exponent + 1;
  return decimal;
}

std::string sign(const Decimal& decimal) {
  return decimal.negative ? "-" : "";
}

std::string plain(const Decimal& decimal) {
  const auto length = static_cast<int>(decimal.digits.size());
  if (decimal.point <= 0) {
    return sign(decimal) + "0." + std::string(static_cast<std::size_t>(-decimal.point), '0') +
           decimal.digits;
  }
  if (decimal.point >= length) {
    return sign(decimal) + decimal.digits +
           std::string(static_cast<std::size_t>(decimal.point - length), '0') + ".0";
  }
  const auto point = static_cast<std::size_t>(decimal.point);
  return sign(decimal) + decimal.digits.substr(0, point) + "." + decimal.digits.substr(point);
}

}  // namespace

std::string written_float(double value) {
  // No number stands for NaN; an infinity is written as the largest finite value of its sign,
  // which every float reader reads back (as the largest value of its own type).
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
  const Decimal decimal = shortest_decimal(value);
  // Plain notation from 1e-5 up to 1e16, scientific outside (the ryu layout for doubles).
  if (decimal.point > -5 && decimal.point <= 16) return plain(decimal);
  std::string out = sign(decimal) + decimal.digits.substr(0, 1);
  if (decimal.digits.size() > 1) out += "." + decimal.digits.substr(1);
  return out + "e" + std::to_string(decimal.point - 1);
}

std::string displayed_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain(shortest_decimal(value));
}

}  // namespace murmurpad::json::detail
