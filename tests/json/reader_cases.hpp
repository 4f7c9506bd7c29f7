// Tables of texts with the reader's answer to each.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "json/strict_reader.hpp"

namespace murmurpad::json::testing {

struct Case {
  std::string text;
  std::string error;  // empty: the text is accepted
};

template <class T>
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<T> read = decode<T>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

}  // namespace murmurpad::json::testing
