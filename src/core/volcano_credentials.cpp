/*
 * Converts Volcano Engine credentials between text and struct along two reading paths. The strict
 * path runs json::decode into the struct, with decode_json naming the members to read. The lenient
 * path decodes into a plain JSON tree, picks the members itself and finishes in the same writer as
 * the struct, so its output always has the one stored layout.
 */
#include "core/volcano_credentials.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "json/writer.hpp"

namespace murmurpad::core {
namespace {

constexpr std::string_view kMissingToken =
    "Missing token field. Please provide: token (or access_key/access_token for compatibility). "
    "Expected format: {\"app_id\":\"your_app_id\",\"token\":\"your_access_token\"}";

// The first member of the object, among `names` in order, that holds a string.
const std::string* first_string_member(const nlohmann::json& object,
                                       std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const auto it = object.find(name);
    // A member of the wrong type does not end the search: {"token":5,"access_key":"k"} yields "k"
    // for the token names. The pointer refers into `object`, so it is valid only while that object
    // lives unchanged.
    if (it != object.end() && it->is_string()) return it->get_ptr<const std::string*>();
  }
  return nullptr;
}

}  // namespace

Result<VolcanoEngineCredentials> decode_json(const json::Value& value,
                                             json::As<VolcanoEngineCredentials>) {
  json::Record record(value, "VolcanoEngineCredentials");
  // Braced initializers are evaluated left to right, so app_id is read before token, the order the
  // two-string array form uses.
  VolcanoEngineCredentials credentials{.app_id = record.field<std::string>("app_id"),
                                       .token = record.field<std::string>("token")};
  return record.finish(std::move(credentials));
}

Result<VolcanoEngineCredentials> parse_volcano_engine_credentials(std::string_view text) {
  return json::decode<VolcanoEngineCredentials>(text);
}

std::string volcano_engine_credentials_json(const VolcanoEngineCredentials& credentials) {
  // ordered_json keeps insertion order, so the order of these assignments is the order in the
  // stored text.
  nlohmann::ordered_json object;
  object["app_id"] = credentials.app_id;
  object["token"] = credentials.token;
  return json::to_compact(object);
}

Result<std::string> normalize_volcano_engine_credentials(std::string_view text) {
  Result<nlohmann::json> value = json::decode<nlohmann::json>(text);
  if (!value) return fail("Invalid JSON format: " + value.error());
  // The array form that strict reading accepts ends here too: ["a","t"] is reported as a missing
  // app_id.
  if (!value->is_object()) return fail("Missing required field: app_id");

  static constexpr std::array<std::string_view, 1> kAppId = {"app_id"};
  static constexpr std::array<std::string_view, 3> kToken = {"token", "access_key", "access_token"};
  const std::string* app_id = first_string_member(*value, kAppId);
  if (app_id == nullptr) return fail("Missing required field: app_id");
  const std::string* token = first_string_member(*value, kToken);
  if (token == nullptr) return fail(std::string(kMissingToken));
  return volcano_engine_credentials_json({.app_id = *app_id, .token = *token});
}

}  // namespace murmurpad::core
