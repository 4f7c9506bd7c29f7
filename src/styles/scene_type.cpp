/*
 * Translates scene types to and from text by using the enum's numeric value as a position in two
 * parallel name tables. Both tables must keep the order of SceneType, or stored names would change
 * meaning.
 */
#include "styles/scene_type.hpp"

#include <cstddef>

namespace murmurpad::styles {
namespace {

constexpr std::array<std::string_view, 5> kJsonNames{"personal", "work", "coding", "email",
                                                     "other"};
constexpr std::array<std::string_view, 5> kLogNames{"Personal", "Work", "Coding", "Email",
                                                    "Other"};

}  // namespace

std::string_view scene_type_json_name(SceneType type) {
  return kJsonNames[static_cast<std::size_t>(type)];
}

std::string_view scene_type_log_name(SceneType type) {
  return kLogNames[static_cast<std::size_t>(type)];
}

// Scans for an exact match and turns the position back into the enum: "email" is found at 3, which
// is SceneType::Email. Unknown names give nullopt.
std::optional<SceneType> scene_type_from_json_name(std::string_view name) {
  for (std::size_t i = 0; i < kJsonNames.size(); ++i) {
    if (kJsonNames[i] == name) return static_cast<SceneType>(i);
  }
  return std::nullopt;
}

Result<SceneType> decode_json(const json::Value& value, json::As<SceneType>) {
  return json::decode_enum<SceneType>(value, kJsonNames);
}

}  // namespace murmurpad::styles
