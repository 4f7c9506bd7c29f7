// Mutations of reader input: byte flips, insertions and deletions, splices of other seeds,
// truncations, deep nesting, lone surrogates, invalid UTF-8 and numbers at the edges of the float
// and integer ranges. Deterministic for a given seed, so a finding can be replayed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace murmurpad::fuzz {

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : state_(seed) {}

  // A new input made from `base` by one to four mutations, some taking text from `corpus`.
  std::string mutate(std::string_view base, std::span<const std::string> corpus);

  std::uint64_t next();
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }

 private:
  void mutate_once(std::string& text, std::span<const std::string> corpus);

  std::uint64_t state_;
};

}  // namespace murmurpad::fuzz
