// Tables of texts with the reader's answer to each.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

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

// Every prefix of `document` and every copy with one byte changed to a byte that matters to JSON.
inline std::vector<std::string> damaged_versions(const std::string& document) {
  std::vector<std::string> damaged;
  for (std::size_t length = 0; length < document.size(); ++length) {
    damaged.push_back(document.substr(0, length));
  }
  for (std::size_t i = 0; i < document.size(); ++i) {
    for (char c : std::string("\"\\{}[]:,0-e. ax\n\x01\xff")) {
      std::string changed = document;
      changed[i] = c;
      damaged.push_back(changed);
    }
  }
  return damaged;
}

}  // namespace murmurpad::json::testing
