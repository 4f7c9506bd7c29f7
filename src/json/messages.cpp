/*
 * Turns parsed nodes and lists of names into the wording of reader errors. Scalars are shown with
 * their value, while arrays and objects are named by kind alone, so a message does not grow with
 * their contents. Both name-list overloads share one template, which keeps their wording the same.
 */
#include "json/messages.hpp"

#include "json/number_text.hpp"
#include "json/tree.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::json::detail {
namespace {

template <class Names>
std::string join_one_of(const Names& names) {
  const auto ticked = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return ticked(names[0]);
  if (names.size() == 2) return ticked(names[0]) + " or " + ticked(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += ticked(names[i]);
  }
  return out;
}

constexpr std::size_t kQuotedBytes = 200;

}  // namespace

std::string quoted_part(std::string_view text) {
  if (text.size() <= kQuotedBytes) return std::string(text);
  // text[end] is the first byte dropped; while it is a UTF-8 continuation byte the cut moves back.
  // A three-byte character starting at byte 199 is left out whole, leaving 199 bytes before the
  // ellipsis.
  std::size_t end = kQuotedBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

std::string unexpected(const Node& node) {
  switch (node.kind) {
    case Value::Kind::kNull:
      return "unit value";
    case Value::Kind::kBool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::kUnsigned:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case Value::Kind::kSigned:
      return "integer `" + std::to_string(node.signed_value) + "`";
    case Value::Kind::kFloat:
      return "floating point `" + displayed_float(node.float_value) + "`";
    case Value::Kind::kString:
      // Shortened before quoting, so the limit counts the stored bytes and an escape added by the
      // quoting is not cut in half.
      return "string " + unicode::debug_quoted(quoted_part(node.text));
    case Value::Kind::kArray:
      return "sequence";
    case Value::Kind::kObject:
      return "map";
    case Value::Kind::kUnreadable:
      break;
  }
  return "unreadable value";
}

std::string one_of(std::span<const std::string_view> names) {
  return join_one_of(names);
}
std::string one_of(const std::vector<std::string>& names) {
  return join_one_of(names);
}

}  // namespace murmurpad::json::detail
