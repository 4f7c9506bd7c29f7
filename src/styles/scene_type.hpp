// The five application types a style belongs to, in the order in which styles are sorted and
// types are tried.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::styles {

enum class SceneType { Personal = 0, Work = 1, Coding = 2, Email = 3, Other = 4 };

inline constexpr std::array<SceneType, 5> kSceneTypes{SceneType::Personal, SceneType::Work,
                                                      SceneType::Coding, SceneType::Email,
                                                      SceneType::Other};

// "personal" ... "other": the stored form, also used as an object key.
std::string_view scene_type_json_name(SceneType type);
// "Personal" ... "Other": the form log lines print.
std::string_view scene_type_log_name(SceneType type);
// The same as a string, for log lines that are put together.
inline std::string scene_type_log_text(SceneType type) {
  return std::string(scene_type_log_name(type));
}
// Exact JSON names only ("Personal" is unknown).
std::optional<SceneType> scene_type_from_json_name(std::string_view name);

Result<SceneType> decode_json(const json::Value& value, json::As<SceneType>);

}  // namespace murmurpad::styles
