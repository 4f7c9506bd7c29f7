// Externally tagged enumerations.
#include "json/messages.hpp"
#include "json/strict_reader.hpp"
#include "json/syntax.hpp"
#include "json/tree.hpp"

namespace murmurpad::json {
namespace {

// What the text reader says about a value that cannot name a variant: it only ever looks at the
// first byte ("expected value"), unless that byte began a string or an object.
std::string not_a_variant(const detail::Tree& tree, const detail::Node& node) {
  const std::string_view text = tree.text();
  const bool unreadable = node.kind == Value::Kind::kUnreadable;
  // A missing colon, the end of the text or a fault inside a string or object keeps its own
  // message. Something like "tru" falls through and is reported at its first byte.
  if (unreadable && (!node.value_started || node.start >= text.size() || text[node.start] == '"' ||
                     text[node.start] == '{')) {
    return *tree.syntax_error();
  }
  return std::string(detail::kExpectedValue) + tree.at_peek(node.start);
}

// An object without a member where the variant's name should be.
std::string no_variant_name(const detail::Tree& tree, const detail::Node& node) {
  // Steps past the opening brace: for "{}" this is 1, and the message names column 2.
  const std::size_t next = tree.skip_whitespace(node.start + 1);
  if (!node.truncated) return std::string(detail::kExpectedValue) + tree.at_peek(next);
  if (next >= tree.text().size()) {
    return std::string(detail::kEofWhileParsingValue) + tree.at_peek(next);
  }
  // The key had begun, so the fault lies in the key itself and its own message applies.
  if (tree.text()[next] == '"') return *tree.syntax_error();
  return std::string(detail::kExpectedValue) + tree.at_peek(next);
}

}  // namespace

Result<Variant> decode_variant(const Value& value, std::span<const std::string_view> names) {
  const detail::Tree& tree = detail::Access::tree(value);
  const detail::Node& node = detail::Access::node(value);
  // Returns the position in `names`, the first one when a name is repeated. `consumed` matters
  // only to the error message.
  const auto find = [&](const std::string& name, std::size_t consumed) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail("unknown variant `" + detail::quoted_part(name) + "`, " +
                (names.empty() ? std::string("there are no variants")
                               : "expected " + detail::one_of(names)) +
                tree.at(consumed));
  };

  if (node.kind == Value::Kind::kString) {
    Result<std::size_t> index = find(node.text, node.end);
    if (!index) return fail(std::move(index.error()));
    // A bare string names a variant without a payload.
    return Variant(value, *index, std::nullopt);
  }
  if (node.kind != Value::Kind::kObject) {
    if (!tree.has_text()) return fail(value.invalid_type("string or map"));
    return fail(not_a_variant(tree, node));
  }
  // Only a converted value is refused for its member count up front. In parsed text the name and
  // payload come before any extra member, so that fault is left for later.
  if (!tree.has_text() && node.members.size() != 1) {
    return fail(value.invalid_value("map with a single key"));
  }
  if (node.members.empty()) return fail(no_variant_name(tree, node));

  const detail::Member& tag = node.members.front();
  Result<std::size_t> index = find(tag.key, tag.key_end);
  if (!index) return fail(std::move(index.error()));
  Variant variant(value, *index, value.member(0));
  // The fault is kept in the variant instead of returned, so that an error in the payload, which
  // comes earlier in the text, is reported first.
  if (node.members.size() > 1 || node.truncated) {
    variant.rest_ = detail::variant_end_fault(tree, tree.node(tag.value).end);
  }
  return variant;
}

// Accepts both the bare name and an object whose payload is null. The payload is checked before
// rest_, to report faults in text order.
Result<> Variant::unit() const {
  if (payload_ && payload_->kind() != Value::Kind::kNull) {
    return fail(payload_->invalid_type("unit"));
  }
  if (rest_) return fail(*rest_);
  return {};
}

Record Variant::record(std::string name) const {
  // The record is built around the error, so the caller meets it when using the record, as this
  // method has no failing result of its own.
  if (!payload_) return Record(bare_variant_error("struct variant"), std::move(name));
  Record fields(*payload_, std::move(name));
  // Hands the fault after the payload on to the record.
  fields.after_ = rest_;
  return fields;
}

std::string Variant::bare_variant_error(std::string_view expected) const {
  // Going through Value::error places the message after what follows the value in its container,
  // or leaves the position out for a document's own value.
  return tag_.error("invalid type: unit variant, expected " + std::string(expected));
}

}  // namespace murmurpad::json
