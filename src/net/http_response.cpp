/*
 * Turns a response body into UTF-8 text using the charset its Content-Type names.
 * HttpResponse::text passes the header value, or an empty one when the header is absent, to
 * content_type_charset, which walks the parameters behind the first semicolon; the name it finds
 * goes to the decoder together with the body.
 */
#include "net/http_response.hpp"

#include <algorithm>
#include <cctype>

#include "unicode/charset.hpp"

namespace murmurpad::net {

namespace {

std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    // For the last parameter end is npos, so the length comes out huge and substr clamps it to
    // what is left.
    const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    // Must move on before the continue statements below, or a skipped parameter would be examined
    // forever.
    start = end;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim_blanks(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim_blanks(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

std::string HttpResponse::text() const {
  return unicode::decode_to_utf8(body,
                                 content_type_charset(headers.get("Content-Type").value_or("")));
}

}  // namespace murmurpad::net
