#include "core/style_mode.hpp"

#include <array>
#include <string_view>

namespace murmurpad::core {
namespace {

constexpr std::array<std::string_view, 3> kTypes = {"none", "auto", "specific"};

}  // namespace

Result<StyleMode::Kind> decode_json(const json::Value& value, json::As<StyleMode::Kind>) {
  return json::decode_enum<StyleMode::Kind>(value, kTypes);
}

Result<StyleMode> deserialize_style_mode(const json::Value& value) {
  if (value.kind() == json::Value::Kind::kArray) {
    // The positional form: the kind first, then the style id of "specific".
    json::Record positional(value, "StyleMode");
    const StyleMode::Kind kind = positional.field<StyleMode::Kind>("type");
    std::string id;
    if (kind == StyleMode::Kind::Specific) id = positional.field<std::string>("style_id");
    return positional.finish(StyleMode{kind, std::move(id)});
  }
  if (value.kind() != json::Value::Kind::kObject) {
    return fail(value.invalid_type("internally tagged enum StyleMode"));
  }
  // The tag is read on its own first: members that belong to other kinds must not matter.
  json::Record tagged(value, "StyleMode");
  const StyleMode::Kind kind = tagged.field<StyleMode::Kind>("type");
  auto tag = tagged.finish(kind);
  if (!tag) return fail(tag.error());
  if (*tag != StyleMode::Kind::Specific) return StyleMode{*tag, {}};
  json::Record specific(value, "StyleMode");
  std::string id = specific.field<std::string>("style_id");
  return specific.finish(StyleMode::specific(std::move(id)));
}

nlohmann::ordered_json serialize_style_mode(const StyleMode& mode) {
  nlohmann::ordered_json object;
  object["type"] = kTypes[static_cast<std::size_t>(mode.kind)];
  if (mode.kind == StyleMode::Kind::Specific) object["style_id"] = mode.style_id;
  return object;
}

}  // namespace murmurpad::core
