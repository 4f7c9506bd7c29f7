// Counts the program's heap allocations: linking allocation_count.cpp replaces the global
// operator new with one that counts, so a benchmark can report allocations per operation.
#pragma once

#include <cstdint>

namespace murmurpad::bench {

// Allocations made through operator new since the program started.
std::uint64_t allocation_count();

}  // namespace murmurpad::bench
