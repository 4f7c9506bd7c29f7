// Syntax faults worded and positioned as the streaming reader words them. nlohmann's parser finds
// that a text is malformed; these functions look at the bytes where it stopped and say what the
// reader would have said ("expected `,` or `}` at line 3 column 5").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::json::detail {

class Tree;

inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// What the reader was waiting for when the text went wrong.
enum class Expecting {
  kValue,          // the document's value
  kEnd,            // only white space after the document's value
  kFirstKey,       // a key or "}" just after "{"
  kNextKey,        // "," and a key, or "}", after a member
  kColonAndValue,  // ":" and the value after a key
  kFirstElement,   // a value or "]" just after "["
  kNextElement,    // "," and a value, or "]", after an element
};

struct SyntaxFault {
  std::string message;  // with its position
  // Where a value was due, when the fault came at or inside it (or, after a key, in its colon).
  std::optional<std::size_t> value_start;
  bool value_started = false;  // false when the colon before the value was at fault
};

// The fault in the text from `offset` on, the reader having just read the token before it.
SyntaxFault diagnose(const Tree& tree, std::size_t offset, Expecting expecting);

// A record read from an array takes as many elements as it has fields; after the last of them only
// "]" may follow. Nothing when it does, else "trailing characters", "trailing comma" or "EOF while
// parsing a list" positioned where the reader sees it.
std::optional<std::string> sequence_end_fault(const Tree& tree, std::size_t offset);

// An enumeration written as {"Variant": payload} must close after the payload; the fault when it
// does not.
std::string variant_end_fault(const Tree& tree, std::size_t offset);

}  // namespace murmurpad::json::detail
