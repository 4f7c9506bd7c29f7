/*
 * Gives readers access to a parsed or converted document and builds the messages for values they
 * refuse. A Value is a tree and a node index, so its accessors are plain lookups in that node, and
 * a Document owns the tree they look into; a Value must not be used after its tree is gone. The
 * accessors do not check the kind, so callers test kind() first.
 */
#include "json/messages.hpp"
#include "json/strict_reader.hpp"
#include "json/tree.hpp"

namespace murmurpad::json {
namespace {

std::string mismatch(const detail::Tree& tree, std::size_t index, std::string_view what,
                     std::string_view expected) {
  const detail::Node& node = tree.node(index);
  // An unreadable node is created together with a stored syntax error, so the optional is filled
  // here.
  if (node.kind == Value::Kind::kUnreadable) return *tree.syntax_error();
  // The reader notices a container by its opening bracket, before consuming it.
  const bool container = node.kind == Value::Kind::kArray || node.kind == Value::Kind::kObject;
  // Where a string was expected, {"a":12} gives column 7, the last digit, but {"a":[1]} gives
  // column 5, the byte before the bracket.
  return std::string(what) + detail::unexpected(node) + ", expected " + std::string(expected) +
         tree.at(container ? node.start : node.end);
}

}  // namespace

Value::Kind Value::kind() const {
  return tree_->node(node_).kind;
}
bool Value::as_bool() const {
  return tree_->node(node_).boolean;
}
// Reads the unsigned field alone: a kSigned or kFloat node gives 0 here, not a converted number.
std::uint64_t Value::as_unsigned() const {
  return tree_->node(node_).unsigned_value;
}
std::int64_t Value::as_signed() const {
  return tree_->node(node_).signed_value;
}
double Value::as_float() const {
  return tree_->node(node_).float_value;
}
const std::string& Value::as_string() const {
  return tree_->node(node_).text;
}

std::size_t Value::size() const {
  const detail::Node& node = tree_->node(node_);
  // Scalars have no elements and give 0.
  return node.kind == Kind::kObject ? node.members.size() : node.elements.size();
}

Value Value::element(std::size_t index) const {
  return tree_->value(tree_->node(node_).elements[index]);
}

// Members keep the order of the text, and a repeated key stays as a separate member. `index` must
// be below size().
const std::string& Value::key(std::size_t index) const {
  return tree_->node(node_).members[index].key;
}

Value Value::member(std::size_t index) const {
  return tree_->value(tree_->node(node_).members[index].value);
}

std::string Value::invalid_type(std::string_view expected) const {
  return mismatch(*tree_, node_, "invalid type: ", expected);
}

std::string Value::invalid_value(std::string_view expected) const {
  return mismatch(*tree_, node_, "invalid value: ", expected);
}

std::string Value::error(std::string_view message) const {
  // The reader positions such a message when the container around the value gives up; nothing
  // surrounds the document's own value.
  const detail::Node& node = tree_->node(node_);
  // Converted values have no parent link either, so their messages also end here.
  if (node.parent == detail::kNoNode) return std::string(message);
  const bool in_array = tree_->node(node.parent).kind == Kind::kArray;
  return std::string(message) + tree_->after_value(node.end, in_array);
}

Document::Document(std::unique_ptr<detail::Tree> tree) : tree_(std::move(tree)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view text) {
  return Document(detail::Tree::parse(text));
}
Document Document::of(const nlohmann::json& value) {
  return Document(detail::Tree::convert(value));
}
Document Document::of(const nlohmann::ordered_json& value) {
  return Document(detail::Tree::convert(value));
}

Value Document::root() const {
  return tree_->value(0);
}

// Parsing itself reports nothing to the caller, and values before the fault remain readable. This
// returns the stored fault whether or not a reader has already met it, so call it even when every
// read succeeded.
Result<> Document::unread_syntax_error() const {
  if (tree_->syntax_error()) return fail(*tree_->syntax_error());
  return {};
}

}  // namespace murmurpad::json
