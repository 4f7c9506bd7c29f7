// Results as text for test comparisons, so that a failed expectation shows the value or the
// error instead of the bytes of a std::expected.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::testing {

template <class T>
std::string result_text(const Result<T>& result) {
  if (!result) return "error: " + result.error();
  return "value: " + ::testing::PrintToString(*result);
}

template <class T>
std::string value_text(const T& value) {
  return "value: " + ::testing::PrintToString(value);
}

inline std::string error_text(const std::string& error) {
  return "error: " + error;
}

}  // namespace murmurpad::testing
