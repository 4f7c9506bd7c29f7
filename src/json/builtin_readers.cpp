// The readers of the built-in types.
#include <cmath>
#include <limits>

#include "json/strict_reader.hpp"
#include "json/tree.hpp"

namespace murmurpad::json {
namespace {

// Copies a value of whatever kind into J, recursing once per nesting level, so its stack use rests
// on the reader's depth limit. Scalars return from the switch; an array or object leaves it and is
// filled child by child, and the first child that fails ends the copy with its own error.
template <class J>
Result<J> any_value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return J();
    case Value::Kind::kBool:
      return J(value.as_bool());
    case Value::Kind::kUnsigned:
      return J(value.as_unsigned());
    case Value::Kind::kSigned:
      return J(value.as_signed());
    case Value::Kind::kFloat:
      return J(value.as_float());
    case Value::Kind::kString:
      return J(value.as_string());
    case Value::Kind::kUnreadable:
      return fail(value.invalid_type("any valid JSON value"));
    case Value::Kind::kArray:
    case Value::Kind::kObject:
      break;
  }
  // Starts as an explicit array or object because a default J is null: an empty [] or {} would
  // otherwise come out as null.
  J out = value.kind() == Value::Kind::kArray ? J::array() : J::object();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Value child = value.kind() == Value::Kind::kArray ? value.element(i) : value.member(i);
    Result<J> read = any_value<J>(child);
    if (!read) return read;
    if (value.kind() == Value::Kind::kArray) {
      out.push_back(std::move(*read));
    } else {
      out[value.key(i)] = std::move(*read);  // a repeated key keeps its place and its last value
    }
  }
  // Checked after the children, so a fault inside an element is reported before the syntax error
  // that cut the container short. Without it a truncated array would pass as a shorter, complete
  // one.
  if (Result<> rest = detail::unread_rest(value); !rest) return fail(std::move(rest.error()));
  return out;
}

// Integers need no clamp: 64 bits stay far below the largest float, so a cast can only round, as
// 16777217 read as f32 gives 16777216. Among floats, 1e39 read as f32 gives the largest float.
template <class F>
Result<F> floating(const Value& value, std::string_view name) {
  switch (value.kind()) {
    case Value::Kind::kUnsigned:
      return static_cast<F>(value.as_unsigned());
    case Value::Kind::kSigned:
      return static_cast<F>(value.as_signed());
    case Value::Kind::kFloat:
    {
      // A number beyond the range of F reads as the largest finite value of its sign: an
      // infinity could not be written back, and one such number must not cost the whole file.
      // The shortest text of the largest F parses to a double slightly above it, so the check
      // comes after rounding, not before.
      const double read = value.as_float();
      // NaN compares false with everything, so the clamp below would let it through to the cast.
      if (std::isnan(read)) return fail(value.invalid_type(name));
      const F largest = std::numeric_limits<F>::max();
      if (std::abs(read) >= static_cast<double>(largest)) return read > 0 ? largest : -largest;
      return static_cast<F>(read);
    }
    default:
      return fail(value.invalid_type(name));
  }
}

}  // namespace

Result<bool> decode_json(const Value& value, As<bool>) {
  if (value.kind() != Value::Kind::kBool) return fail(value.invalid_type("a boolean"));
  return value.as_bool();
}

Result<std::string> decode_json(const Value& value, As<std::string>) {
  if (value.kind() != Value::Kind::kString) return fail(value.invalid_type("a string"));
  return value.as_string();
}

Result<double> decode_json(const Value& value, As<double>) {
  return floating<double>(value, "f64");
}

Result<float> decode_json(const Value& value, As<float>) {
  return floating<float>(value, "f32");
}

Result<nlohmann::json> decode_json(const Value& value, As<nlohmann::json>) {
  return any_value<nlohmann::json>(value);
}

Result<nlohmann::ordered_json> decode_json(const Value& value, As<nlohmann::ordered_json>) {
  return any_value<nlohmann::ordered_json>(value);
}

namespace detail {

std::string integer_name(bool is_signed, std::size_t bytes) {
  return (is_signed ? "i" : "u") + std::to_string(bytes * 8);
}

// An integer out of range is an invalid value, any other kind an invalid type: with max 255, 256
// falls through to the kSigned refusal, while 1.5 reaches the default.
Result<std::uint64_t> decode_unsigned(const Value& value, std::uint64_t max,
                                      std::string_view name) {
  switch (value.kind()) {
    case Value::Kind::kUnsigned:
      if (value.as_unsigned() <= max) return value.as_unsigned();
      [[fallthrough]];
    case Value::Kind::kSigned:
      return fail(value.invalid_value(name));
    default:
      return fail(value.invalid_type(name));
  }
}

Result<std::int64_t> decode_signed(const Value& value, std::int64_t min, std::int64_t max,
                                   std::string_view name) {
  switch (value.kind()) {
    case Value::Kind::kUnsigned:
      // Compared while still unsigned, because casting first could turn a huge number negative and
      // slip it under max.
      if (value.as_unsigned() <= static_cast<std::uint64_t>(max)) {
        return static_cast<std::int64_t>(value.as_unsigned());
      }
      return fail(value.invalid_value(name));
    case Value::Kind::kSigned:
      if (value.as_signed() >= min) return value.as_signed();
      return fail(value.invalid_value(name));
    default:
      return fail(value.invalid_type(name));
  }
}

bool is_null(const Value& value) {
  return value.kind() == Value::Kind::kNull;
}

// Nullopt means the kind matches; a string is the error message.
std::optional<std::string> expect_kind(const Value& value, Value::Kind kind,
                                       std::string_view expected) {
  if (value.kind() == kind) return std::nullopt;
  return value.invalid_type(expected);
}

// The dereference relies on the tree holding a syntax error whenever one of its containers is
// marked truncated.
Result<> unread_rest(const Value& container) {
  if (!Access::node(container).truncated) return {};
  return fail(*Access::tree(container).syntax_error());
}

}  // namespace detail
}  // namespace murmurpad::json
