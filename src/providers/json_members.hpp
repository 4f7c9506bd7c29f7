// Members of the JSON answers of the speech services.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace murmurpad::providers {

// The string member `name` of `value`; none when `value` is not an object or its member is
// missing or not a string.
inline std::optional<std::string> string_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace murmurpad::providers
