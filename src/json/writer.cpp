/*
 * Writes JSON text by appending to a string, either from a whole nlohmann value or member by
 * member. The recursive write serves the pretty and compact forms alike, with a negative indent
 * meaning compact. PrettyObject repeats its pretty layout by hand, so a change to indentation or
 * separators has to be made in both. Strings and keys go through append_quoted in either case. A
 * PrettyObject takes its members in output order and needs one close() at the end.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>

#include "json/number_text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::json {
namespace {

// The escape of a character that needs one, or nullptr.
const char* short_escape(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view raw) {
  // `lossy` stays empty when the input is valid, and invalid input yields at least one replacement
  // character, so emptiness tells which text to use. `raw` must not view `out`, whose buffer can
  // move as it grows.
  const std::string lossy =
      unicode::is_valid_utf8(raw) ? std::string() : unicode::from_utf8_lossy(raw);
  const std::string_view text = lossy.empty() ? raw : std::string_view(lossy);
  out.push_back('"');
  // Runs of characters that need no escape are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The cast matters where char is signed: bytes of a multi-byte character would be negative and
    // be taken for control characters.
    if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
    const char* escape = short_escape(c);
    // For a"b the quotation mark at 1 first flushes "a", then its escape is written and the next
    // run starts at 2.
    out.append(text.substr(run, i - run));
    if (escape != nullptr) {
      out += escape;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

namespace {

// `indent` < 0 writes the compact form.
template <class J>
void write(std::string& out, const J& value, int indent, int depth) {
  // `level` is the depth of the line being started. For {"a":[1]} at indent 2, the key is indented
  // by 2, the 1 by 4, the array's closing bracket by 2 and the last brace by 0.
  const auto line_break = [&](int level) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (value.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded:
      out += "null";
      return;
    case nlohmann::detail::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::detail::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case nlohmann::detail::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case nlohmann::detail::value_t::number_float:
      out += detail::written_float(value.template get<double>());
      return;
    case nlohmann::detail::value_t::string:
      append_quoted(out, value.template get_ref<const std::string&>());
      return;
    case nlohmann::detail::value_t::binary:
      // Not a JSON type; its bytes are written as an array of numbers.
      {
        // Goes back through the array case at the same depth, so that its brackets line up and
        // empty data gives "[]".
        J bytes = J::array();
        for (std::uint8_t byte : value.get_binary()) bytes.push_back(byte);
        write(out, bytes, indent, depth);
      }
      return;
    case nlohmann::detail::value_t::array: {
      // Handled apart, because the general path would put a line break between the brackets.
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const J& element : value) {
        if (!first) out.push_back(',');
        first = false;
        line_break(depth + 1);
        write(out, element, indent, depth + 1);
      }
      line_break(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::detail::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        line_break(depth + 1);
        append_quoted(out, it.key());
        out += indent < 0 ? ":" : ": ";
        write(out, it.value(), indent, depth + 1);
      }
      line_break(depth);
      out.push_back('}');
      return;
    }
  }
}

template <class J>
std::string written(const J& value, int indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

}  // namespace

std::string to_pretty(const nlohmann::ordered_json& value) {
  return written(value, 2);
}
std::string to_compact(const nlohmann::ordered_json& value) {
  return written(value, -1);
}
// Writes no indentation before the first bracket: the caller places the line break, the
// indentation and any comma between elements.
void append_pretty(std::string& out, const nlohmann::ordered_json& value, int depth) {
  write(out, value, 2, depth);
}
std::string to_pretty(const nlohmann::json& value) {
  return written(value, 2);
}
std::string to_compact(const nlohmann::json& value) {
  return written(value, -1);
}

std::string quote(std::string_view text) {
  std::string out;
  // Room for the text and its two quotation marks; escapes make the string grow further.
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void PrettyObject::line_break(int depth) {
  out_.push_back('\n');
  // The 2 has to match the indent that append_pretty passes to write.
  out_.append(static_cast<std::size_t>(2 * depth), ' ');
}

void PrettyObject::key(std::string_view key) {
  // The opening brace waits for the first key, so that close() can still write "{}" for an object
  // without members.
  out_.push_back(empty_ ? '{' : ',');
  empty_ = false;
  line_break(depth_ + 1);
  append_quoted(out_, key);
  out_ += ": ";
}

PrettyObject& PrettyObject::text(std::string_view key, std::string_view value) {
  // The parameter hides the method of the same name, hence `this->`.
  this->key(key);
  append_quoted(out_, value);
  return *this;
}

PrettyObject& PrettyObject::optional_text(std::string_view key,
                                          const std::optional<std::string>& value) {
  if (value) return text(key, *value);
  this->key(key);
  out_ += "null";
  return *this;
}

PrettyObject& PrettyObject::boolean(std::string_view key, bool value) {
  this->key(key);
  out_ += value ? "true" : "false";
  return *this;
}

PrettyObject& PrettyObject::number(std::string_view key, std::uint64_t value) {
  this->key(key);
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

PrettyObject& PrettyObject::texts(std::string_view key, const std::vector<std::string>& values) {
  this->key(key);
  if (values.empty()) {
    out_ += "[]";
    return *this;
  }
  out_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out_.push_back(',');
    // The key stands at depth_ + 1, so its elements go one level deeper and the closing bracket
    // returns to the key's level.
    line_break(depth_ + 2);
    append_quoted(out_, values[i]);
  }
  line_break(depth_ + 1);
  out_.push_back(']');
  return *this;
}

void PrettyObject::close() {
  if (empty_) {
    out_ += "{}";
    return;
  }
  line_break(depth_);
  out_.push_back('}');
}

double single_precision(float value) {
  // An infinity is stored as the largest finite float of its sign, which reads back as itself.
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
  char buffer[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same float: 0.7f
  // becomes "0.7". Parsing that as a double gives the double nearest to 0.7, where a plain cast
  // would keep the float's rounding error.
  const auto written_end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  double widened = 0;
  std::from_chars(buffer, written_end, widened);
  return widened;
}

}  // namespace murmurpad::json
