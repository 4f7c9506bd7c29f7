// The two ways a float is spelled: in files and answers, and inside reader messages.
#pragma once

#include <string>

namespace murmurpad::json::detail {

// As the writer writes it: the shortest text that reads back as the same double, with a decimal
// point or an exponent: 1.0, 0.7, 1234.5, 1e-7, 1.5e300, 3.4028234663852886e38.
std::string written_float(double value);

// As messages show it: the same shortest digits in plain decimal notation, never an exponent, and
// always with a decimal point: 1.0, 0.0000001, 100000000000000000000.0.
std::string displayed_float(double value);

}  // namespace murmurpad::json::detail
