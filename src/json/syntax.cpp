/*
 * Rereads the text from the offset where parsing stopped and words the fault found there.
 * diagnose() skips white space, picks a path by the token that was due and passes one Scanner down
 * it; the Scanner's index only moves forward, and a message takes its position from the index at
 * that moment, so whether a byte is eaten before or after reporting decides the column. A Scanner
 * reader answers nullopt when it finds no fault, and its caller then continues or falls back to
 * "expected value". sequence_end_fault() and variant_end_fault() are separate entry points for
 * what follows a last element or a payload.
 */
#include "json/syntax.hpp"

#include <string>

#include "json/tree.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::json::detail {
namespace {

// Lies outside the 0 to 255 that peek() gives for real bytes, so a zero byte in the text is not
// taken for the end.
constexpr int kEnd = -1;

// Reads the bytes after the point where nlohmann stopped the way the streaming reader reads them,
// until the fault. Each fault is positioned as that reader positions it: at the last byte it
// consumed (`here`) or at the byte it was looking at (`peeked`).
class Scanner {
 public:
  // Keeps a reference to the tree and a view of its text, so the tree must outlive the scanner.
  Scanner(const Tree& tree, std::size_t index) : tree_(tree), text_(tree.text()), index_(index) {}

  std::size_t index() const { return index_; }
  int peek() const {
    // Without the cast, a byte such as 0xFF could turn negative where char is signed and be
    // mistaken for kEnd.
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : kEnd;
  }
  // Has no bounds check: call it only after peek() has shown a byte.
  void eat() { ++index_; }
  int next() {
    // At the end the index stays put, so a following here() is positioned at the end of the text
    // and not beyond it.
    const int c = peek();
    if (c != kEnd) eat();
    return c;
  }
  void skip_whitespace() { index_ = tree_.skip_whitespace(index_); }

  std::string here(std::string_view what) const { return std::string(what) + tree_.at(index_); }
  std::string peeked(std::string_view what) const {
    return std::string(what) + tree_.at_peek(index_);
  }

  // One value from the current byte; nullopt when it reads cleanly.
  std::optional<std::string> value() {
    switch (peek()) {
      case kEnd:
        return peeked(kEofWhileParsingValue);
      case 'n':
        eat();
        return ident("ull");
      case 't':
        eat();
        return ident("rue");
      case 'f':
        eat();
        return ident("alse");
      case '"':
        eat();
        return string();
      case '-':
        eat();
        return number();
      // Containers are not entered. The index stays on the bracket, and element() reports
      // "expected value" there.
      case '[':
      case '{':
        return std::nullopt;
      default:
        // The digit is left unread because number() consumes its own first digit; after a minus
        // sign the same holds.
        if (at_digit()) return number();
        return peeked(kExpectedValue);
    }
  }

  // The rest of a string, its opening quotation mark consumed.
  std::optional<std::string> string() {
    // Kept so that the UTF-8 check can run over the raw content once the closing quote is found. A
    // bad escape or control character is met earlier and therefore wins over invalid UTF-8.
    const std::size_t content = index_;
    while (true) {
      const int c = peek();
      if (c == kEnd) return here("EOF while parsing a string");
      eat();
      if (c == '"') {
        // The index is already past the quote, hence the minus one: content at 5 and index 8 give
        // the 2 bytes at 5 and 6.
        if (unicode::is_valid_utf8(text_.substr(content, index_ - 1 - content))) {
          return std::nullopt;
        }
        return here("invalid unicode code point");
      }
      if (c == '\\') {
        // escape() also consumes the character after the backslash, so an escaped quote does not
        // end the string.
        if (auto fault = escape()) return fault;
      } else if (c < 0x20) {
        return here("control character (\\u0000-\\u001F) found while parsing a string");
      }
    }
  }

 private:
  // Matches the letters after the first, which value() has eaten. "nul" at the end of the text is
  // an EOF fault, while "nux" fails with the x already consumed.
  std::optional<std::string> ident(std::string_view rest) {
    for (char expected : rest) {
      const int c = next();
      if (c == kEnd) return here(kEofWhileParsingValue);
      if (c != expected) return here("expected ident");
    }
    return std::nullopt;
  }

  std::optional<std::string> escape() {
    const int c = next();
    switch (c) {
      case kEnd:
        return here("EOF while parsing a string");
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return std::nullopt;
      case 'u':
        return unicode_escape();
      default:
        return here("invalid escape");
    }
  }

  std::optional<std::string> unicode_escape() {
    std::optional<std::string> fault;
    const unsigned first = hex4(fault);
    if (fault) return fault;
    if (first >= 0xDC00 && first <= 0xDFFF) return here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) return std::nullopt;
    for (char expected : {'\\', 'u'}) {
      const int c = next();
      if (c == kEnd) return here("EOF while parsing a string");
      if (c != expected) return here("unexpected end of hex escape");
    }
    const unsigned second = hex4(fault);
    if (fault) return fault;
    if (second < 0xDC00 || second > 0xDFFF) return here("lone leading surrogate in hex escape");
    return std::nullopt;
  }

  unsigned hex4(std::optional<std::string>& fault) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = next();
      if (c == kEnd) {
        fault = here("EOF while parsing a string");
        return 0;
      }
      const int digit = hex_digit(c);
      if (digit < 0) {
        fault = here("invalid escape");
        return 0;
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  }

  static int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // False at the end of the text too, since kEnd is below '0'.
  bool at_digit() const { return peek() >= '0' && peek() <= '9'; }
  void skip_digits() {
    while (at_digit()) eat();
  }

  // A number from its first digit (a minus sign already consumed).
  std::optional<std::string> number() {
    // Every path from here answers a fault: this is reached only for text that was already
    // refused, so a number with correct grammar, such as 1e999, falls through to the range
    // message.
    const int first = next();
    if (first == kEnd) return here(kEofWhileParsingValue);
    if (first == '0') {
      // A leading zero must stand alone: for "01" the fault is placed at the 1, which is looked at
      // but not consumed.
      if (at_digit()) return peeked("invalid number");
    } else if (first >= '1' && first <= '9') {
      skip_digits();
    } else {
      return here("invalid number");
    }
    if (peek() == '.') {
      eat();
      // The byte after the point is only peeked at, whereas the first exponent digit below is
      // consumed before it is judged; the two faults are positioned differently for that reason.
      if (!at_digit()) return peeked(peek() == kEnd ? kEofWhileParsingValue : "invalid number");
      skip_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      eat();
      if (peek() == '+' || peek() == '-') eat();
      const int digit = next();
      if (digit == kEnd) return here(kEofWhileParsingValue);
      if (digit < '0' || digit > '9') return here("invalid number");
      skip_digits();
    }
    // nlohmann refuses a well-formed number only when it is too large for a double.
    return here("number out of range");
  }

  const Tree& tree_;
  std::string_view text_;
  std::size_t index_;
};

SyntaxFault element(Scanner& scan) {
  // Taken before value() moves the index, so value_start names the first byte of the value even
  // when the fault lies deep inside it.
  const std::size_t start = scan.index();
  if (auto fault = scan.value()) return {std::move(*fault), start, true};
  // The value read without a fault although the parser had stopped here, so the byte now under the
  // index is blamed.
  return {scan.peeked(kExpectedValue), start, true};
}

// The colon after a key and the value after it.
SyntaxFault colon_and_value(Scanner& scan) {
  scan.skip_whitespace();
  // With the colon missing there is no value yet; this offset stands in as value_start, and
  // value_started stays false to tell the cases apart.
  const std::size_t colon = scan.index();
  if (scan.peek() != ':') {
    return {scan.peeked(scan.peek() == kEnd ? "EOF while parsing an object" : "expected `:`"),
            colon, false};
  }
  scan.eat();
  scan.skip_whitespace();
  return element(scan);
}

// A key from its opening quotation mark, then its colon and value. nlohmann reports every key it
// reads, so the fault is in the key itself; the rest only guards against disagreement.
SyntaxFault key_and_value(Scanner& scan) {
  // string() expects the opening quote to be consumed already.
  scan.eat();
  if (auto fault = scan.string()) return {std::move(*fault), std::nullopt, false};
  SyntaxFault fault = colon_and_value(scan);
  fault.value_start.reset();  // the tree holds no member for this key
  return fault;
}

}  // namespace

SyntaxFault diagnose(const Tree& tree, std::size_t offset, Expecting expecting) {
  Scanner scan(tree, offset);
  scan.skip_whitespace();
  // Holds the first byte after white space. It goes stale once a case eats the comma, which is why
  // those cases call scan.peek() again.
  const int c = scan.peek();
  switch (expecting) {
    case Expecting::kValue:
      return element(scan);
    case Expecting::kEnd:
      return {scan.peeked("trailing characters"), std::nullopt, false};
    case Expecting::kColonAndValue:
      return colon_and_value(scan);
    case Expecting::kFirstKey:
      if (c == kEnd) return {scan.peeked("EOF while parsing an object"), std::nullopt, false};
      if (c == '"') return key_and_value(scan);
      return {scan.peeked("key must be a string"), std::nullopt, false};
    case Expecting::kNextKey:
      if (c == kEnd) return {scan.peeked("EOF while parsing an object"), std::nullopt, false};
      if (c != ',') return {scan.peeked("expected `,` or `}`"), std::nullopt, false};
      // For {"a":1,} with offset 6 the comma is eaten and the index reaches the brace at 7, giving
      // "trailing comma". If the text ends after the comma, the message speaks of a value, not of
      // an object.
      scan.eat();
      scan.skip_whitespace();
      if (scan.peek() == '"') return key_and_value(scan);
      if (scan.peek() == '}') return {scan.peeked("trailing comma"), std::nullopt, false};
      if (scan.peek() == kEnd) return {scan.peeked(kEofWhileParsingValue), std::nullopt, false};
      return {scan.peeked("key must be a string"), std::nullopt, false};
    case Expecting::kFirstElement:
      // The end is tested before element(), which would word it as a missing value instead of an
      // unfinished list.
      if (c == kEnd) return {scan.peeked("EOF while parsing a list"), std::nullopt, false};
      return element(scan);
    case Expecting::kNextElement:
      if (c == kEnd) return {scan.peeked("EOF while parsing a list"), std::nullopt, false};
      if (c != ',') return {scan.peeked("expected `,` or `]`"), std::nullopt, false};
      scan.eat();
      scan.skip_whitespace();
      if (scan.peek() == ']') return {scan.peeked("trailing comma"), std::nullopt, false};
      if (scan.peek() == kEnd) return {scan.peeked(kEofWhileParsingValue), std::nullopt, false};
      return element(scan);
  }
  return {scan.peeked(kExpectedValue), std::nullopt, false};
}

std::optional<std::string> sequence_end_fault(const Tree& tree, std::size_t offset) {
  Scanner scan(tree, offset);
  scan.skip_whitespace();
  switch (scan.peek()) {
    case ']':
      return std::nullopt;
    case kEnd:
      return scan.peeked("EOF while parsing a list");
    case ',':
      // The comma itself is not blamed but what follows it: in [1, 2] read with one field,
      // "trailing characters" is placed at the 2. Text ending after the comma gets the same words.
      scan.eat();
      scan.skip_whitespace();
      return scan.peeked(scan.peek() == ']' ? "trailing comma" : "trailing characters");
    default:
      return scan.peeked("trailing characters");
  }
}

std::string variant_end_fault(const Tree& tree, std::size_t offset) {
  Scanner scan(tree, offset);
  scan.skip_whitespace();
  // Answers a message whatever byte is found, even a closing brace, so call it only once the brace
  // is known to be missing.
  return scan.here(scan.peek() == kEnd ? "EOF while parsing an object" : kExpectedValue);
}

}  // namespace murmurpad::json::detail
