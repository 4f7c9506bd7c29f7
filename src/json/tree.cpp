/*
 * Turns JSON text, or a value nlohmann has already built, into a flat vector of nodes that refer
 * to each other by index. Tree::parse runs nlohmann's event parser over the tree's own copy of the
 * text, and Builder turns the events into nodes with byte ranges. A syntax error does not discard
 * what was read: its message is stored and the containers still open are marked truncated.
 * Tree::convert walks a value recursively through convert_value and records no positions. The
 * helpers at the end turn byte offsets into the line and column that messages carry.
 */
#include "json/tree.hpp"

#include <algorithm>
#include <string>

#include "json/syntax.hpp"

namespace murmurpad::json::detail {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Receives nlohmann's parse events and keeps a cursor of its own over the text, so that each node
// gets its byte range. nlohmann has checked every token before it reports it, so the cursor only
// has to step over white space, separators and the token itself.
class Builder {
 public:
  // The view points into the tree's own string, so the tree must stay where it is while the
  // builder runs.
  explicit Builder(Tree& tree) : tree_(tree), text_(tree.text()) {}

  bool null() { return scalar(Node{.kind = Value::Kind::kNull}, 4); }
  bool boolean(bool value) {
    return scalar(Node{.kind = Value::Kind::kBool, .boolean = value}, value ? 4 : 5);
  }
  // nlohmann reports an integer here only when it is written with a minus sign; the others arrive
  // through number_unsigned.
  bool number_integer(std::int64_t value) {
    // nlohmann reads "-0" as the integer 0; it is the float -0.0 to our readers.
    if (value == 0) return number(Node{.kind = Value::Kind::kFloat, .float_value = -0.0});
    return number(Node{.kind = Value::Kind::kSigned, .signed_value = value});
  }
  bool number_unsigned(std::uint64_t value) {
    return number(Node{.kind = Value::Kind::kUnsigned, .unsigned_value = value});
  }
  bool number_float(double value, const std::string& /*literal*/) {
    return number(Node{.kind = Value::Kind::kFloat, .float_value = value});
  }
  bool string(std::string& value) {
    last_number_ = kNoNode;
    // The range has to come from the text, not from the length of `value`, which is already
    // unescaped: "\n" takes four bytes in the text and one in the value.
    const std::size_t start = token_start();
    const std::size_t end = string_end(start);
    Node node{.kind = Value::Kind::kString, .start = start, .end = end};
    node.text = std::move(value);
    cursor_ = end;
    attach(tree_.add(std::move(node)));
    return true;
  }
  bool binary(nlohmann::json::binary_t& /*value*/) { return false; }  // not part of JSON text

  bool start_object(std::size_t /*size*/) { return open(Value::Kind::kObject); }
  bool start_array(std::size_t /*size*/) { return open(Value::Kind::kArray); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The member starts without a value: kNoNode stays until attach fills in the value that follows,
  // and expecting reads it as a colon and value still to come.
  bool key(std::string& key) {
    last_number_ = kNoNode;
    const std::size_t start = token_start();
    cursor_ = string_end(start);
    tree_.mutable_node(open_.back())
        .members.push_back(Member{.key = std::move(key), .key_end = cursor_, .value = kNoNode});
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) {
    fail();
    return false;
  }

  // Records the fault after the last token read, cutting the open containers short.
  void fail() {
    // nlohmann reads "01" as the number 0 followed by a second number; the reader refuses the
    // number itself.
    if (last_number_ != kNoNode && cursor_ < text_.size() && text_[cursor_] >= '0' &&
        text_[cursor_] <= '9') {
      // For "01" the cursor is 1 after the 0 and text_[1] is a digit, so the message names column
      // 2. "0 1" does not come here, since the byte at the cursor is a space. The node keeps its
      // index and parent, so the container's link to it stays valid.
      Node& number = tree_.mutable_node(last_number_);
      number = Node{.kind = Value::Kind::kUnreadable,
                    .start = number.start,
                    .end = number.start,
                    .parent = number.parent,
                    .value_started = true};
      cut_short("invalid number" + tree_.at_peek(cursor_));
      return;
    }
    // When the diagnosis gives a place for the failed value, an unreadable node of zero length is
    // put there, so that a reader reaching it reports the syntax error.
    const SyntaxFault fault = diagnose(tree_, cursor_, expecting());
    if (fault.value_start) {
      attach(tree_.add(Node{.kind = Value::Kind::kUnreadable,
                            .start = *fault.value_start,
                            .end = *fault.value_start,
                            .value_started = fault.value_started}));
    }
    cut_short(fault.message);
  }

 private:
  bool scalar(Node node, std::size_t length) {
    last_number_ = kNoNode;
    node.start = token_start();
    node.end = node.start + length;
    cursor_ = node.end;
    attach(tree_.add(std::move(node)));
    return true;
  }

  bool number(Node node) {
    scalar(std::move(node), number_length(token_start()));
    // Set after scalar, which clears it; the node just added is the last one.
    last_number_ = tree_.node_count() - 1;
    return true;
  }

  bool open(Value::Kind kind) {
    last_number_ = kNoNode;
    const std::size_t start = token_start();
    // With 127 containers open, one more is refused. Returning false makes nlohmann stop without
    // calling parse_error, so the message has to be stored here.
    if (open_.size() + 1 >= kMaxDepth) {
      attach(tree_.add(Node{
          .kind = Value::Kind::kUnreadable, .start = start, .end = start, .value_started = true}));
      cut_short(std::string(kRecursionLimit) + tree_.at_peek(start));
      return false;
    }
    cursor_ = start + 1;
    const std::size_t index = tree_.add(Node{.kind = kind, .start = start});
    // Attach before pushing: once its index is on open_, the container would become its own
    // parent. Its `end` stays 0 until close sets it, also when a syntax error cuts it short.
    attach(index);
    open_.push_back(index);
    return true;
  }

  bool close() {
    last_number_ = kNoNode;
    cursor_ = token_start() + 1;
    tree_.mutable_node(open_.back()).end = cursor_;
    open_.pop_back();
    return true;
  }

  void attach(std::size_t index) {
    // The root keeps kNoNode as its parent, which Value::error relies on to leave out the
    // position.
    if (open_.empty()) return;  // the root, nodes_[0]
    tree_.mutable_node(index).parent = open_.back();
    Node& parent = tree_.mutable_node(open_.back());
    if (parent.kind == Value::Kind::kArray) {
      parent.elements.push_back(index);
    } else {
      // A value belongs to the key read just before it, which is the last member.
      parent.members.back().value = index;
    }
  }

  void cut_short(std::string message) {
    for (std::size_t index : open_) tree_.mutable_node(index).truncated = true;
    tree_.set_syntax_error(std::move(message));
  }

  // Works out what the grammar allows after the last token: after {"a" the last member has no
  // value yet, which gives kColonAndValue; after {"a":1 it gives kNextKey.
  Expecting expecting() const {
    if (open_.empty()) return tree_.has_root() ? Expecting::kEnd : Expecting::kValue;
    const Node& top = tree_.node(open_.back());
    if (top.kind == Value::Kind::kArray) {
      return top.elements.empty() ? Expecting::kFirstElement : Expecting::kNextElement;
    }
    if (top.members.empty()) return Expecting::kFirstKey;
    return top.members.back().value == kNoNode ? Expecting::kColonAndValue : Expecting::kNextKey;
  }

  // Leaves cursor_ where it is, so that a failed parse still finds it just past the last token,
  // before any separator.
  std::size_t token_start() const {
    std::size_t i = cursor_;
    while (i < text_.size() && (is_whitespace(text_[i]) || text_[i] == ':' || text_[i] == ',')) {
      ++i;
    }
    return i;
  }

  // `start` is the opening quotation mark. A backslash takes the next byte with it, so an escaped
  // quotation mark does not end the string. No bound is tested, because nlohmann has already found
  // the closing mark.
  std::size_t string_end(std::size_t start) const {
    std::size_t i = start + 1;
    while (text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return i + 1;
  }

  // For "-0.5e+3" the index passes the sign (1), the zero (2), the point and its digit (4), then
  // the exponent letter, its sign and its digit (7). The sign of the exponent is read without a
  // bound test, since a checked number has at least one digit after it.
  std::size_t number_length(std::size_t start) const {
    std::size_t i = start;
    const auto digits = [&] {
      while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
    };
    if (text_[i] == '-') ++i;
    if (text_[i] == '0') {
      ++i;  // a leading zero is the whole integer part
    } else {
      digits();
    }
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      digits();
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (text_[i] == '+' || text_[i] == '-') ++i;
      digits();
    }
    return i - start;
  }

  Tree& tree_;
  std::string_view text_;
  std::size_t cursor_ = 0;
  std::vector<std::size_t> open_;      // containers being read, outermost first
  std::size_t last_number_ = kNoNode;  // the node of the last token, when it was a number
};

template <class J>
std::size_t convert_value(Tree& tree, const J& value, std::size_t depth) {
  using nlohmann::detail::value_t;
  Node node;
  switch (value.type()) {
    case value_t::boolean:
      node.kind = Value::Kind::kBool;
      node.boolean = value.template get<bool>();
      break;
    case value_t::number_integer: {
      const auto number = value.template get<std::int64_t>();
      // A non-negative integer becomes kUnsigned even when nlohmann holds it as signed, so that it
      // has the same kind as the same number parsed from text.
      if (number < 0) {
        node.kind = Value::Kind::kSigned;
        node.signed_value = number;
      } else {
        node.kind = Value::Kind::kUnsigned;
        node.unsigned_value = static_cast<std::uint64_t>(number);
      }
      break;
    }
    case value_t::number_unsigned:
      node.kind = Value::Kind::kUnsigned;
      node.unsigned_value = value.template get<std::uint64_t>();
      break;
    case value_t::number_float:
      node.kind = Value::Kind::kFloat;
      node.float_value = value.template get<double>();
      break;
    case value_t::string:
      node.kind = Value::Kind::kString;
      node.text = value.template get_ref<const std::string&>();
      break;
    case value_t::array:
    case value_t::object:
    case value_t::binary:
      // The same limit as Builder::open: `depth` counts the containers around this one, so the
      // 128th level is refused. The message has no position.
      if (depth + 1 >= kMaxDepth) {
        tree.set_syntax_error(std::string(kRecursionLimit));
        return tree.add(Node{.kind = Value::Kind::kUnreadable});
      }
      node.kind = value.is_object() ? Value::Kind::kObject : Value::Kind::kArray;
      break;
    case value_t::null:
    case value_t::discarded:
      break;
  }
  // Added before its children, so that the root is nodes_[0].
  const std::size_t index = tree.add(std::move(node));
  if (value.is_binary()) {
    for (std::uint8_t byte : value.get_binary()) {
      const std::size_t element =
          tree.add(Node{.kind = Value::Kind::kUnsigned, .unsigned_value = byte});
      tree.mutable_node(index).elements.push_back(element);
    }
  } else if (value.is_array()) {
    for (const J& element : value) {
      const std::size_t child = convert_value(tree, element, depth + 1);
      // The node is looked up again for each child: adding nodes can reallocate the vector, and a
      // reference held across the recursive call would dangle.
      tree.mutable_node(index).elements.push_back(child);
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::size_t child = convert_value(tree, it.value(), depth + 1);
      tree.mutable_node(index).members.push_back(Member{.key = it.key(), .value = child});
    }
  }
  return index;
}

}  // namespace

std::unique_ptr<Tree> Tree::parse(std::string_view text) {
  std::unique_ptr<Tree> tree(new Tree(std::string(text), true));
  Builder builder(*tree);
  // nlohmann skips a leading byte order mark; to our readers it is not JSON.
  if (text.starts_with("\xEF\xBB\xBF")) {
    builder.fail();
  } else {
    // The returned bool is not needed, as the builder has stored any failure in the tree.
    nlohmann::json::sax_parse(tree->text_, &builder);
  }
  return tree;
}

template <class J>
std::unique_ptr<Tree> Tree::convert(const J& value) {
  std::unique_ptr<Tree> tree(new Tree(std::string(), false));
  convert_value(*tree, value, 0);
  return tree;
}

// The template's body is visible only in this source file, so both nlohmann types are instantiated
// here.
template std::unique_ptr<Tree> Tree::convert(const nlohmann::json&);
template std::unique_ptr<Tree> Tree::convert(const nlohmann::ordered_json&);

std::size_t Tree::add(Node node) {
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

std::string Tree::at(std::size_t consumed) const {
  if (!has_text_) return {};
  const std::string_view before = std::string_view(text_).substr(0, consumed);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

std::string Tree::at_peek(std::size_t offset) const {
  // At the end of the text there is no byte to look at, so the position stays at the last byte.
  return at(std::min(text_.size(), offset + 1));
}

std::string Tree::after_value(std::size_t offset, bool in_array) const {
  std::size_t i = skip_whitespace(offset);
  if (i < text_.size() && (text_[i] == '}' || text_[i] == ']')) {
    ++i;
  } else if (in_array && i < text_.size() && text_[i] == ',') {
    // In "[1 , 2]" the value 1 ends at 2, the comma is at 3 and the result is column 5. Inside an
    // object the position stays before the comma.
    i = skip_whitespace(i + 1);
  }
  return at(i);
}

std::size_t Tree::skip_whitespace(std::size_t offset) const {
  while (offset < text_.size() && is_whitespace(text_[offset])) ++offset;
  return offset;
}

}  // namespace murmurpad::json::detail
