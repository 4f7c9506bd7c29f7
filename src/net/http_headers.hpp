// HTTP header lists: the order and the spelling of names are kept as given (requests go out
// exactly so), while every lookup compares names ASCII case-insensitively, as HTTP requires.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmurpad::net {

struct HttpHeader {
  std::string name{};
  std::string value{};
};

class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string_view, std::string_view>> headers);

  // Appends a header; a name may occur more than once.
  void add(std::string name, std::string value);
  // Replaces every header of this name by one header with the value.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The value of the first header of this name.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<HttpHeader> entries_;
};

// ASCII case-insensitive equality of header names.
bool header_name_equals(std::string_view a, std::string_view b);

}  // namespace murmurpad::net
