// The text of a caught exception, for turning library and task failures into Result texts.
#pragma once

#include <exception>
#include <string>

namespace murmurpad::runtime {

// what() of a std::exception, the text of a thrown string, else "unknown exception".
std::string exception_text(std::exception_ptr error);

}  // namespace murmurpad::runtime
