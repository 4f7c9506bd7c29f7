// Strict typed reading of JSON. Our stored settings files, logs and the front end expect the rules
// and the message texts of serde_json's reader, so this reader reproduces both:
//   "missing field `order` at line 1 column 20"
//   "invalid type: integer `5`, expected a string at line 1 column 9"
//   "invalid type: unit value, expected a boolean" (null), "duplicate field `id`",
//   "invalid value: integer `300`, expected u8", "invalid type: floating point `1.5`, expected u8",
//   "unknown variant `hold`, expected one of `Hold`, `Toggle`, `single_or_long`, `double_tap`",
//   "trailing characters at line 1 column 5", "EOF while parsing an object at line 1 column 10".
// Text is read with positions (1-based line; the column of the last byte read when the fault was
// seen, so a missing field is reported at the closing brace); an already parsed nlohmann value is
// read without them. Nesting deeper than 127 containers is refused ("recursion limit exceeded").
//
// A type becomes readable by an overload of decode_json found next to it (argument-dependent
// lookup):
//
//   Result<Shortcut> decode_json(const json::Value& value, json::As<Shortcut>) {
//     json::Record r(value, "ShortcutConfig");
//     Shortcut s{.id = r.field_or<std::string>("id", ""),
//                .mode = r.field_or<ShortcutMode>("mode", ShortcutMode::kSingleOrLong),
//                .order = r.field<std::uint32_t>("order"),
//                .note = r.optional_field<std::string>("note")};
//     return r.finish(std::move(s));
//   }
//
//   Result<ShortcutMode> decode_json(const json::Value& value, json::As<ShortcutMode>) {
//     static constexpr std::array<std::string_view, 2> kNames{"Hold", "Toggle"};
//     return json::decode_enum<ShortcutMode>(value, kNames);
//   }
//
//   Result<std::vector<Shortcut>> list = json::decode<std::vector<Shortcut>>(text);
//
// Built in: bool, std::string, the integer types (exact ranges: "invalid value: integer `300`,
// expected u8"; a fraction is refused), float and double (integers accepted), std::optional<T>
// (null reads as empty), std::vector<T>, std::map<std::string, T> (a repeated key keeps the last
// value), and nlohmann::json / nlohmann::ordered_json for "any JSON value".
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::json {

// Tag that selects the decode_json overload of T.
template <class T>
struct As {};

namespace detail {
class Tree;
struct Access;
template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

// One JSON value inside a Document: its kind, its content and where it stands in the text.
// A Value is a view: it is valid while its Document lives.
class Value {
 public:
  enum class Kind {
    kNull,
    kBool,
    kUnsigned,  // an integer >= 0 that fits 64 bits
    kSigned,    // a negative integer that fits 64 bits
    kFloat,     // any other number ("1.0", "-0", "1e3", integers beyond 64 bits)
    kString,
    kArray,
    kObject,
    kUnreadable,  // cut short by a syntax error; decoding it answers that error
  };

  Kind kind() const;
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_float() const;
  const std::string& as_string() const;

  // Elements of an array or members of an object, in document order (repeated keys included).
  std::size_t size() const;
  Value element(std::size_t index) const;
  const std::string& key(std::size_t index) const;
  Value member(std::size_t index) const;

  // Messages about this value, worded and positioned as the reader words its own:
  // invalid_type("a string") -> "invalid type: integer `5`, expected a string at line 1 column 9".
  std::string invalid_type(std::string_view expected) const;
  std::string invalid_value(std::string_view expected) const;
  // A caller's own message ("input contains invalid characters"), positioned after this value
  // (without a position for the document's own value).
  std::string error(std::string_view message) const;

 private:
  friend class detail::Tree;
  friend struct detail::Access;
  Value(const detail::Tree* tree, std::size_t node) : tree_(tree), node_(node) {}

  const detail::Tree* tree_;
  std::size_t node_;
};

// A parsed text or a converted nlohmann value, ready to be decoded.
class Document {
 public:
  // Never fails: a syntax error is kept and answered by decode().
  static Document parse(std::string_view text);
  static Document of(const nlohmann::json& value);
  static Document of(const nlohmann::ordered_json& value);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Reads the whole document as a T. Text must hold exactly one value, with white space around it
  // allowed and nothing else ("trailing characters at line 1 column 5").
  template <class T>
  Result<T> decode() const;

 private:
  explicit Document(std::unique_ptr<detail::Tree> tree);
  Value root() const;
  // A successful read still fails when the text has a syntax error the read did not reach.
  Result<> unread_syntax_error() const;

  std::unique_ptr<detail::Tree> tree_;
};

// Reads one value as a T: a built-in type or one that has a decode_json overload.
template <class T>
Result<T> decode(const Value& value);

// Reads a whole text as a T.
template <class T>
Result<T> decode(std::string_view text) {
  return Document::parse(text).decode<T>();
}

template <class J>
concept NlohmannValue = nlohmann::detail::is_basic_json<J>::value;

// A nlohmann value would silently convert to text here; from_value is the reader for those.
template <class T, NlohmannValue J>
Result<T> decode(const J&) = delete;

// Reads an already parsed value (the front end's arguments) as a T; messages carry no position.
template <class T>
Result<T> from_value(const nlohmann::json& value) {
  return Document::of(value).decode<T>();
}
template <class T>
Result<T> from_value(const nlohmann::ordered_json& value) {
  return Document::of(value).decode<T>();
}

struct RecordRules {
  // A member whose key no field names is an error ("unknown field `x`, expected one of `a`, `b`")
  // instead of being skipped.
  bool refuse_unknown_members = false;
  // What a value that is neither an object nor an array is said to miss: "struct <name>" when
  // empty; for example "internally tagged enum StyleMode" for a record that carries a variant
  // in its "type" member.
  std::string_view expected = {};
};

// Reads one record (a struct) field by field. A record is a JSON object whose members may come in
// any order, or a JSON array holding the fields positionally in the order of the field calls.
// A repeated member is an error ("duplicate field `id`"). Fields are asked for in declaration
// order; each call answers the value, or an empty/fallback value when the record is at fault, and
// finish() answers the first fault in document order, as the streaming reader would have met it:
//   "missing field `order`" (the first missing field in declaration order),
//   "invalid type: string \"x\", expected struct ShortcutConfig",
//   "invalid length 1, expected struct VolcanoEngineCredentials with 2 elements".
class Record {
 public:
  // `name` is the record's type name, used in messages ("struct <name>").
  Record(const Value& value, std::string name, RecordRules rules = {});

  // Required; null is refused unless T is a std::optional (then missing and null read as empty).
  template <class T>
  T field(std::string_view key) {
    std::optional<Value> found = claim(key, detail::kIsOptional<T>, false);
    return found ? take(decode<T>(*found)) : T{};
  }

  // Missing and null both read as empty.
  template <class T>
  std::optional<T> optional_field(std::string_view key) {
    return field<std::optional<T>>(key);
  }

  // A missing member (or a missing trailing element of the positional form) takes `fallback`;
  // null is still refused unless T is a std::optional.
  template <class T>
  T field_or(std::string_view key, std::type_identity_t<T> fallback) {
    std::optional<Value> found = claim(key, detail::kIsOptional<T>, true);
    return found ? take(decode<T>(*found), std::move(fallback)) : fallback;
  }

  // The record built from the fields, or the first fault found while reading them.
  template <class T>
  [[nodiscard]] Result<T> finish(T record) {
    Result<> checked = check();
    if (!checked) return fail(std::move(checked.error()));
    return record;
  }

 private:
  friend class Variant;
  // A record that already failed (a unit variant asked for its fields).
  Record(std::string error, std::string name);

  // Finds the field's value and notes what the record lacks; nullopt when the field is absent.
  // An optional field may be left out of the object form but not out of the array form; a field
  // with a fallback may be left out of both.
  std::optional<Value> claim(std::string_view key, bool optional, bool has_fallback);
  template <class T>
  T take(Result<T> read, T fallback = T{}) {
    if (read) return std::move(*read);
    note_field_error(std::move(read.error()));
    return fallback;
  }
  void note_field_error(std::string error) { note_fault(current_index_, std::move(error)); }
  void note_fault(std::size_t index, std::string error);
  std::optional<std::pair<std::size_t, std::string>> unknown_member_fault() const;
  Result<> check() const;

  std::optional<Value> value_;
  std::string name_;
  RecordRules rules_;
  std::vector<std::string> fields_;  // in declaration order
  std::optional<std::string> failed_;
  // First fault in document order: (member or element index, message).
  std::optional<std::pair<std::size_t, std::string>> first_fault_;
  std::size_t current_index_ = 0;               // member/element index of the field being read
  std::optional<std::string> missing_field_;    // first missing required field (object form)
  std::optional<std::size_t> missing_element_;  // first missing required element (array form)
  std::optional<std::string> after_;  // a fault after the record, reported once it is read
};

// A unit-only enumeration, externally tagged: the variant's name as a string ("Hold"), or an object
// with the name as its only member and null as its value ({"Hold": null}). Names are compared
// exactly; names[i] is the enumerator with value i.
//   "unknown variant `hold`, expected `Local` or `Cloud`"
template <class E>
Result<E> decode_enum(const Value& value, std::span<const std::string_view> names);

// An externally tagged enumeration whose variants may carry data: "Name" for a variant without
// data, {"Name": payload} for any variant.
class Variant {
 public:
  std::size_t index() const { return index_; }
  // The variant carries no data ("Name" or {"Name": null}).
  Result<> unit() const;
  // The payload of a variant that wraps one value.
  template <class T>
  Result<T> value() const {
    if (!payload_) return fail(bare_variant_error("newtype variant"));
    Result<T> read = decode<T>(*payload_);
    if (read && rest_) return fail(*rest_);
    return read;
  }
  // The fields of a variant that holds a record.
  Record record(std::string name) const;

 private:
  friend Result<Variant> decode_variant(const Value&, std::span<const std::string_view>);
  Variant(Value tag, std::size_t index, std::optional<Value> payload)
      : tag_(tag), index_(index), payload_(payload) {}
  std::string bare_variant_error(std::string_view expected) const;

  Value tag_;  // the string or the object that names the variant
  std::size_t index_;
  std::optional<Value> payload_;
  std::optional<std::string> rest_;  // what is wrong after the payload, reported once it is read
};

Result<Variant> decode_variant(const Value& value, std::span<const std::string_view> names);

template <class E>
Result<E> decode_enum(const Value& value, std::span<const std::string_view> names) {
  Result<Variant> variant = decode_variant(value, names);
  if (!variant) return fail(std::move(variant.error()));
  if (Result<> unit = variant->unit(); !unit) return fail(std::move(unit.error()));
  return static_cast<E>(variant->index());
}

// Built-in readers.
Result<bool> decode_json(const Value& value, As<bool>);
Result<std::string> decode_json(const Value& value, As<std::string>);
Result<double> decode_json(const Value& value, As<double>);
Result<float> decode_json(const Value& value, As<float>);
Result<nlohmann::json> decode_json(const Value& value, As<nlohmann::json>);
Result<nlohmann::ordered_json> decode_json(const Value& value, As<nlohmann::ordered_json>);

namespace detail {
// Range-checked integers: "invalid value: integer `300`, expected u8".
Result<std::uint64_t> decode_unsigned(const Value& value, std::uint64_t max, std::string_view name);
Result<std::int64_t> decode_signed(const Value& value, std::int64_t min, std::int64_t max,
                                   std::string_view name);
std::string integer_name(bool is_signed, std::size_t bytes);
bool is_null(const Value& value);
// The kind check of the container readers: the error, or nothing when `value` has the kind.
std::optional<std::string> expect_kind(const Value& value, Value::Kind kind,
                                       std::string_view expected);
// A container that a syntax error cut short answers that error once its elements are read.
Result<> unread_rest(const Value& container);
}  // namespace detail

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
         !std::is_same_v<I, char>) Result<I> decode_json(const Value& value, As<I>) {
  using Limits = std::numeric_limits<I>;
  const std::string name = detail::integer_name(Limits::is_signed, sizeof(I));
  if constexpr (Limits::is_signed) {
    Result<std::int64_t> read = detail::decode_signed(value, Limits::min(), Limits::max(), name);
    if (!read) return fail(std::move(read.error()));
    return static_cast<I>(*read);
  } else {
    Result<std::uint64_t> read = detail::decode_unsigned(value, Limits::max(), name);
    if (!read) return fail(std::move(read.error()));
    return static_cast<I>(*read);
  }
}

template <class T>
Result<std::optional<T>> decode_json(const Value& value, As<std::optional<T>>) {
  if (detail::is_null(value)) return std::optional<T>();
  Result<T> read = decode<T>(value);
  if (!read) return fail(std::move(read.error()));
  return std::optional<T>(std::move(*read));
}

template <class T>
Result<std::vector<T>> decode_json(const Value& value, As<std::vector<T>>) {
  if (auto wrong = detail::expect_kind(value, Value::Kind::kArray, "a sequence")) {
    return fail(std::move(*wrong));
  }
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    Result<T> element = decode<T>(value.element(i));
    if (!element) return fail(std::move(element.error()));
    out.push_back(std::move(*element));
  }
  if (Result<> rest = detail::unread_rest(value); !rest) return fail(std::move(rest.error()));
  return out;
}

template <class T>
Result<std::map<std::string, T>> decode_json(const Value& value, As<std::map<std::string, T>>) {
  if (auto wrong = detail::expect_kind(value, Value::Kind::kObject, "a map")) {
    return fail(std::move(*wrong));
  }
  std::map<std::string, T> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    Result<T> member = decode<T>(value.member(i));
    if (!member) return fail(std::move(member.error()));
    out.insert_or_assign(value.key(i), std::move(*member));
  }
  if (Result<> rest = detail::unread_rest(value); !rest) return fail(std::move(rest.error()));
  return out;
}

template <class T>
Result<T> decode(const Value& value) {
  return decode_json(value, As<T>{});
}

template <class T>
Result<T> Document::decode() const {
  Result<T> read = json::decode<T>(root());
  if (!read) return read;
  if (Result<> rest = unread_syntax_error(); !rest) return fail(std::move(rest.error()));
  return read;
}

}  // namespace murmurpad::json
