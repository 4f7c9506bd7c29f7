// The lengths of the common prefix and suffix of two sequences; the suffix never reaches into
// the prefix of either one. Edits are compared in their middle parts only.
#pragma once

#include <cstddef>

namespace murmurpad::polish {

struct CommonEnds {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

template <class Sequence>
CommonEnds common_ends(const Sequence& left, const Sequence& right) {
  CommonEnds ends;
  while (ends.prefix < left.size() && ends.prefix < right.size() &&
         left[ends.prefix] == right[ends.prefix]) {
    ++ends.prefix;
  }
  while (ends.suffix < left.size() - ends.prefix && ends.suffix < right.size() - ends.prefix &&
         left[left.size() - 1 - ends.suffix] == right[right.size() - 1 - ends.suffix]) {
    ++ends.suffix;
  }
  return ends;
}

}  // namespace murmurpad::polish
