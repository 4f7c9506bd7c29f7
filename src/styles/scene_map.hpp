// Reading the JSON objects keyed by type names (types_config.json, type_apps.json): every key
// must name a type, and a repeated key keeps its later value.
#pragma once

#include <map>
#include <string>

#include "json/strict_reader.hpp"
#include "styles/scene_type.hpp"

namespace murmurpad::styles {

template <class T>
struct SceneMap {
  std::map<SceneType, T> entries;
};

std::string unknown_scene_type_message(const std::string& key);

template <class T>
Result<SceneMap<T>> decode_json(const json::Value& value, json::As<SceneMap<T>>) {
  if (value.kind() != json::Value::Kind::kObject) return fail(value.invalid_type("a map"));
  SceneMap<T> map;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto type = scene_type_from_json_name(value.key(i));
    if (!type) return fail(value.member(i).error(unknown_scene_type_message(value.key(i))));
    Result<T> member = json::decode<T>(value.member(i));
    if (!member) return fail(std::move(member.error()));
    map.entries.insert_or_assign(*type, std::move(*member));
  }
  if (Result<> rest = json::detail::unread_rest(value); !rest) return fail(std::move(rest.error()));
  return map;
}

}  // namespace murmurpad::styles
