#include "mutator.hpp"

#include <array>
#include <cctype>

namespace murmurpad::fuzz {
namespace {

// Texts that broke or nearly broke readers before: edges of number ranges, escapes and bytes that
// are not UTF-8, and the JSON tokens every reader meets.
constexpr std::array<std::string_view, 34> kTokens{
    "3.4028235e38", "-3.4028235e38", "3.4028235677973366e38", "1e39", "-1e59", "1e400", "-1e-400",
    "1.7976931348623157e308", "18446744073709551615", "18446744073709551616",
    "-9223372036854775808", "4294967296", "-0", "0.7", "1e-7", "NaN", "null", "true", "false",
    "\"\\ud800\"", "\"\\udc00x\"", "\\u0000", "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
    "{}", "[]", "\"\"", ",", ":", "\"a\":1", "\n", "#"};

}  // namespace

std::uint64_t Mutator::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string Mutator::mutate(std::string_view base, std::span<const std::string> corpus) {
  std::string text(base);
  const std::size_t rounds = 1 + below(4);
  for (std::size_t i = 0; i < rounds; ++i) mutate_once(text, corpus);
  return text;
}

void Mutator::mutate_once(std::string& text, std::span<const std::string> corpus) {
  const std::size_t at = below(text.size() + 1);
  switch (below(9)) {
    case 0:  // flip a bit
      if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
      break;
    case 1:  // a random byte in
      text.insert(at, 1, static_cast<char>(next()));
      break;
    case 2:  // a range out
      text.erase(at, 1 + below(16));
      break;
    case 3:  // cut short
      text.resize(at);
      break;
    case 4: {  // a token in, or in place of the number or word that stands there
      const std::string_view token = kTokens[below(kTokens.size())];
      std::size_t end = at;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                                   text[end] == '.' || text[end] == '-' || text[end] == '+')) {
        ++end;
      }
      text.replace(at, below(2) == 0 ? end - at : 0, token);
      break;
    }
    case 5: {  // a piece of another seed spliced in
      if (corpus.empty()) break;
      const std::string& other = corpus[below(corpus.size())];
      const std::size_t from = below(other.size() + 1);
      text.insert(at, other.substr(from, 1 + below(64)));
      break;
    }
    case 6: {  // deep nesting
      const std::size_t depth = 1 + below(200);
      const char open = below(2) == 0 ? '[' : '{';
      text.insert(at, std::string(depth, open));
      break;
    }
    case 7: {  // a range repeated
      const std::size_t length = 1 + below(32);
      if (at < text.size()) text.insert(at, text.substr(at, length));
      break;
    }
    default: {  // a digit changed, to reach other values of the same field
      const std::size_t start = below(text.size() + 1);
      for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
          text[i] = static_cast<char>('0' + below(10));
          break;
        }
      }
      break;
    }
  }
}

}  // namespace murmurpad::fuzz
