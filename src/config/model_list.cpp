/*
 * Derives the models URL from a chat endpoint by text rules first and by parsing only when those
 * find nothing, and decodes the service's reply. The reply decoder reaches the decoder of a single
 * model through its list fields.
 */
#include "config/model_list.hpp"

#include "net/url.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

bool is_default_port(const net::UrlParts& url) {
  return (url.scheme == "https" && url.port == 443) || (url.scheme == "http" && url.port == 80);
}

}  // namespace

std::string models_url_for_endpoint(std::string_view endpoint) {
  const std::string base = without_trailing_slashes(std::string(unicode::trim(endpoint)));
  // The longer suffix must come first: "/chat/completions" also ends with "/completions", and
  // cutting only that would leave "/chat" in the root.
  for (const std::string_view suffix : {"/chat/completions", "/completions"}) {
    if (!base.ends_with(suffix)) continue;
    const std::string root = without_trailing_slashes(base.substr(0, base.size() - suffix.size()));
    return root + (root.ends_with("/v1") ? "/models" : "/v1/models");
  }
  if (const std::size_t v1 = base.rfind("/v1"); v1 != std::string::npos) {
    return base.substr(0, v1 + 3) + "/models";
  }
  const std::optional<net::UrlParts> url = net::parse_url(base);
  if (!url) return base + "/v1/models";
  std::string origin = url->scheme + "://" + url->host;
  if (url->port && !is_default_port(*url)) origin += ":" + std::to_string(*url->port);
  return origin + "/v1/models";
}

Result<ModelData> decode_json(const json::Value& value, json::As<ModelData>) {
  json::Record record(value, "ModelData");
  ModelData model{.id = record.field<std::string>("id"),
                  .owned_by = record.optional_field<std::string>("owned_by"),
                  .name = record.optional_field<std::string>("name")};
  return record.finish(std::move(model));
}

Result<ModelsResponse> decode_json(const json::Value& value, json::As<ModelsResponse>) {
  json::Record record(value, "ModelsResponse");
  ModelsResponse response{.data = record.optional_field<std::vector<ModelData>>("data"),
                          .models = record.optional_field<std::vector<ModelData>>("models")};
  return record.finish(std::move(response));
}

}  // namespace murmurpad::config
