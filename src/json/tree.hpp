// The parsed form behind json::Document: every value of the document as a node with its byte
// range, so that messages can name the line and column the streaming reader would have named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"

namespace murmurpad::json::detail {

// Containers nest at most this deep ("recursion limit exceeded"), which also bounds the recursion
// of every reader.
inline constexpr std::size_t kMaxDepth = 128;

inline constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

struct Member {
  std::string key{};
  std::size_t key_end = 0;  // offset just past the key's closing quotation mark
  std::size_t value = 0;    // node index
};

struct Node {
  Value::Kind kind = Value::Kind::kNull;
  std::size_t start = 0;  // offset of the first byte
  std::size_t end = 0;    // offset just past the last byte (the closing bracket of a container)
  std::size_t parent = kNoNode;  // the container holding the value, in parsed text
  bool truncated = false;        // a container that a syntax error cut short
  // For an unreadable value: whether the value itself had begun (false when what failed came
  // before it, such as a missing colon).
  bool value_started = false;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text{};
  std::vector<std::size_t> elements{};
  std::vector<Member> members{};
};

class Tree {
 public:
  static std::unique_ptr<Tree> parse(std::string_view text);
  template <class J>
  static std::unique_ptr<Tree> convert(const J& value);

  const Node& node(std::size_t index) const { return nodes_[index]; }
  Value value(std::size_t index) const { return Value(this, index); }
  bool has_root() const { return !nodes_.empty(); }
  std::size_t node_count() const { return nodes_.size(); }
  bool has_text() const { return has_text_; }
  std::string_view text() const { return text_; }
  const std::optional<std::string>& syntax_error() const { return syntax_error_; }

  // " at line L column C" for the reader having consumed `consumed` bytes (the column is that of
  // the last byte consumed); empty for a converted value, whose messages carry no position.
  std::string at(std::size_t consumed) const;
  // The same for a fault seen while looking at the byte at `offset`, not yet consumed.
  std::string at_peek(std::size_t offset) const;
  // The position of a fault noticed once the value or key ending at `offset` was read: the reader
  // has also passed the white space after it and a closing bracket that follows, or, inside an
  // array, a comma and the white space after that.
  std::string after_value(std::size_t offset, bool in_array) const;
  std::size_t skip_whitespace(std::size_t offset) const;

  // Builders' access.
  std::size_t add(Node node);
  Node& mutable_node(std::size_t index) { return nodes_[index]; }
  void set_syntax_error(std::string message) { syntax_error_ = std::move(message); }

 private:
  explicit Tree(std::string text, bool has_text) : text_(std::move(text)), has_text_(has_text) {}

  std::string text_;
  bool has_text_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::optional<std::string> syntax_error_;
};

// The readers' way into a Value.
struct Access {
  static const Tree& tree(const Value& value) { return *value.tree_; }
  static const Node& node(const Value& value) { return value.tree_->node(value.node_); }
};

}  // namespace murmurpad::json::detail
