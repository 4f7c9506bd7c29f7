#include "polish/provider_config.hpp"

#include <algorithm>
#include <utility>

#include "json/writer.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {
namespace {

std::vector<std::string> normalize_list(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const std::string& entry : entries) {
    std::string trimmed(unicode::trim(entry));
    if (trimmed.empty() || std::ranges::find(kept, trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

template <class T>
nlohmann::ordered_json value_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

nlohmann::ordered_json schema_mode_or_null(const std::optional<ResponseProtocol>& mode) {
  if (!mode) return nullptr;
  return response_protocol_name(*mode);
}

}  // namespace

void clear_test_state(AiPolishingProviderConfig& config) {
  config.last_test.reset();
  config.supports_json_schema = false;
  config.supports_streaming = false;
  config.schema_protocol.reset();
  config.schema_mode.reset();
}

AiPolishingProviderConfig default_provider_config(std::string_view id) {
  return {.provider = std::string(id),
          .display_name = ai_polishing_provider_display_name(id),
          .endpoint = ai_polishing_provider_default_endpoint(id),
          .model = ai_polishing_provider_default_model(id)};
}

std::vector<std::string> normalize_custom_models(const std::vector<std::string>& models) {
  return normalize_list(models);
}

std::vector<std::string> normalize_custom_endpoints(const std::vector<std::string>& endpoints) {
  return normalize_list(endpoints);
}

nlohmann::ordered_json test_result_json(const AiPolishingTestResult& result) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["success"] = result.success;
  object["supports_json_schema"] = result.supports_json_schema;
  object["supports_streaming"] = result.supports_streaming;
  object["supports_audio"] = result.supports_audio;
  object["message"] = result.message;
  object["tested_at"] = result.tested_at;
  if (result.schema_protocol)
    object["schema_protocol"] = schema_protocol_json(*result.schema_protocol);
  // Unlike the top level of the configuration, an absent mode is kept here as null.
  object["schema_mode"] = schema_mode_or_null(result.schema_mode);
  object["provider"] = value_or_null(result.provider);
  object["endpoint"] = value_or_null(result.endpoint);
  object["model"] = value_or_null(result.model);
  if (result.tokens_per_second) object["tokens_per_second"] = *result.tokens_per_second;
  return object;
}

nlohmann::ordered_json provider_config_json(const AiPolishingProviderConfig& config) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["provider"] = config.provider;
  object["display_name"] = config.display_name;
  object["endpoint"] = config.endpoint;
  if (config.api_key) object["api_key"] = *config.api_key;
  object["model"] = config.model;
  if (config.reasoning_effort) object["reasoning_effort"] = *config.reasoning_effort;
  object["temperature"] = json::single_precision(config.temperature);
  if (config.schema_protocol)
    object["schema_protocol"] = schema_protocol_json(*config.schema_protocol);
  if (config.schema_mode) object["schema_mode"] = response_protocol_name(*config.schema_mode);
  object["supports_json_schema"] = config.supports_json_schema;
  object["supports_streaming"] = config.supports_streaming;
  object["supports_audio"] = config.supports_audio;
  if (config.last_test) object["last_test"] = test_result_json(*config.last_test);
  if (!config.model_tps.empty()) object["model_tps"] = config.model_tps;
  if (!config.custom_models.empty()) object["custom_models"] = config.custom_models;
  if (!config.custom_endpoints.empty()) object["custom_endpoints"] = config.custom_endpoints;
  return object;
}

Result<AiPolishingTestResult> decode_json(const json::Value& value,
                                          json::As<AiPolishingTestResult>) {
  json::Record record(value, "AiPolishingTestResult");
  AiPolishingTestResult result{
      .success = record.field<bool>("success"),
      .supports_json_schema = record.field<bool>("supports_json_schema"),
      .supports_streaming = record.field_or<bool>("supports_streaming", false),
      .supports_audio = record.field_or<bool>("supports_audio", false),
      .message = record.field<std::string>("message"),
      .tested_at = record.field<std::int64_t>("tested_at"),
      .schema_protocol = record.optional_field<SchemaProtocol>("schema_protocol"),
      .schema_mode = record.optional_field<ResponseProtocol>("schema_mode"),
      .provider = record.optional_field<std::string>("provider"),
      .endpoint = record.optional_field<std::string>("endpoint"),
      .model = record.optional_field<std::string>("model"),
      .tokens_per_second = record.optional_field<double>("tokens_per_second"),
  };
  return record.finish(std::move(result));
}

Result<AiPolishingProviderConfig> decode_json(const json::Value& value,
                                              json::As<AiPolishingProviderConfig>) {
  json::Record record(value, "AiPolishingProviderConfig");
  AiPolishingProviderConfig config{
      .provider = record.field<std::string>("provider"),
      .display_name = record.field_or<std::string>("display_name", ""),
      .endpoint = record.field<std::string>("endpoint"),
      .api_key = record.optional_field<std::string>("api_key"),
      .model = record.field<std::string>("model"),
      .reasoning_effort = record.optional_field<std::string>("reasoning_effort"),
      .temperature = record.field_or<float>("temperature", 1.0F),
      .schema_protocol = record.optional_field<SchemaProtocol>("schema_protocol"),
      .schema_mode = record.optional_field<ResponseProtocol>("schema_mode"),
      .supports_json_schema = record.field_or<bool>("supports_json_schema", false),
      .supports_streaming = record.field_or<bool>("supports_streaming", false),
      .supports_audio = record.field_or<bool>("supports_audio", false),
      .last_test = record.optional_field<AiPolishingTestResult>("last_test"),
      .model_tps = record.field_or<std::map<std::string, double>>("model_tps", {}),
      .custom_models = record.field_or<std::vector<std::string>>("custom_models", {}),
      .custom_endpoints = record.field_or<std::vector<std::string>>("custom_endpoints", {}),
  };
  return record.finish(std::move(config));
}

}  // namespace murmurpad::polish
