// Which writing style applies to recordings started by a shortcut. Stored as an object whose
// member "type" names the kind: {"type": "none"}, {"type": "auto"} or
// {"type": "specific", "style_id": "<id>"}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

struct StyleMode {
  enum class Kind {
    None,      // no style
    Auto,      // the style matched to the front application
    Specific,  // the style named by style_id
  };

  Kind kind = Kind::Auto;
  std::string style_id{};  // only for Specific

  static StyleMode none() { return {Kind::None, {}}; }
  static StyleMode automatic() { return {Kind::Auto, {}}; }
  static StyleMode specific(std::string id) { return {Kind::Specific, std::move(id)}; }

  bool operator==(const StyleMode&) const = default;
};

// "none", "auto" or "specific", exactly.
Result<StyleMode::Kind> decode_json(const json::Value& value, json::As<StyleMode::Kind>);

// Requires an object with "type" exactly "none", "auto" or "specific"; "specific" also requires
// a string "style_id". Other members are ignored.
Result<StyleMode> deserialize_style_mode(const json::Value& value);
inline Result<StyleMode> decode_json(const json::Value& value, json::As<StyleMode>) {
  return deserialize_style_mode(value);
}

nlohmann::ordered_json serialize_style_mode(const StyleMode& mode);

}  // namespace murmurpad::core
