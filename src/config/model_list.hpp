// The models an OpenAI-compatible chat service offers, for the model picker of the provider
// dialog: where its list lives, and the list as the service answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

// The models URL of a chat-completions endpoint: ".../v1/chat/completions" becomes
// ".../v1/models", a base without "/v1" gets "/v1/models", a URL with "/v1" in its path is cut
// after the last one, and any other URL keeps only its origin.
std::string models_url_for_endpoint(std::string_view endpoint);

struct ModelData {
  std::string id;
  std::optional<std::string> owned_by;
  std::optional<std::string> name;
};

// The reply of a models URL: the list under "data" (the usual form) or under "models".
struct ModelsResponse {
  std::optional<std::vector<ModelData>> data;
  std::optional<std::vector<ModelData>> models;
};

Result<ModelData> decode_json(const json::Value& value, json::As<ModelData>);
Result<ModelsResponse> decode_json(const json::Value& value, json::As<ModelsResponse>);

}  // namespace murmurpad::config
