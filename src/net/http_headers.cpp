/*
 * Keeps headers as a list in insertion order, repeated names included, and matches names without
 * regard to ASCII case. Lookups scan the list: get yields the first match, get_all every match in
 * order.
 */
#include "net/http_headers.hpp"

#include <algorithm>

namespace murmurpad::net {

namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

HttpHeaders::HttpHeaders(
    std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
  for (const auto& [name, value] : headers) add(std::string(name), std::string(value));
}

void HttpHeaders::add(std::string name, std::string value) {
  entries_.push_back({std::move(name), std::move(value)});
}

void HttpHeaders::set(std::string name, std::string value) {
  // Must come before add: it compares against name, which add's argument is moved from, and run
  // afterwards it would erase the new entry too.
  remove(name);
  add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(entries_, [&](const HttpHeader& h) { return header_name_equals(h.name, name); });
}

std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
  for (const auto& header : entries_) {
    // The view points into the stored entry, so changing the headers can invalidate it.
    if (header_name_equals(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> HttpHeaders::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& header : entries_) {
    if (header_name_equals(header.name, name)) values.push_back(header.value);
  }
  return values;
}

}  // namespace murmurpad::net
