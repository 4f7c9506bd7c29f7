// The stored configuration of one AI polishing provider: what the user chose (endpoint, model,
// key, temperature, reasoning effort, extra endpoints and models), what the endpoint test found,
// and the measured speed of each model. One JSON file per provider; the member order of the
// structs is the order of the keys in the file.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"
#include "polish/schema_protocol.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// The outcome of the last endpoint test.
struct AiPolishingTestResult {
  bool success = false;
  bool supports_json_schema = false;
  bool supports_streaming = false;
  bool supports_audio = false;
  std::string message{};
  std::int64_t tested_at = 0;  // as the endpoint test recorded it; stored unchanged
  std::optional<SchemaProtocol> schema_protocol{};
  std::optional<ResponseProtocol> schema_mode{};
  std::optional<std::string> provider{};
  std::optional<std::string> endpoint{};
  std::optional<std::string> model{};
  std::optional<double> tokens_per_second{};

  bool operator==(const AiPolishingTestResult&) const = default;
};

struct AiPolishingProviderConfig {
  std::string provider{};
  std::string display_name{};
  std::string endpoint{};
  std::optional<std::string> api_key{};
  std::string model{};
  std::optional<std::string> reasoning_effort{};
  float temperature = 1.0F;
  std::optional<SchemaProtocol> schema_protocol{};
  std::optional<ResponseProtocol> schema_mode{};
  bool supports_json_schema = false;
  bool supports_streaming = false;
  bool supports_audio = false;
  std::optional<AiPolishingTestResult> last_test{};
  std::map<std::string, double> model_tps{};  // tokens per second by model name
  std::vector<std::string> custom_models{};
  std::vector<std::string> custom_endpoints{};

  bool operator==(const AiPolishingProviderConfig&) const = default;
};

// What a provider starts with: its preset display name, endpoint and model, temperature 1.0,
// nothing tested. `id` is a normalised provider id.
AiPolishingProviderConfig default_provider_config(std::string_view id);

// Forgets what the last endpoint test found (`last_test`, `schema_protocol`, `schema_mode`, JSON
// schema and streaming support), as a changed endpoint, model, key or reasoning effort needs.
// Audio support, temperature, measured speeds and the custom lists stay.
void clear_test_state(AiPolishingProviderConfig& config);

// Entries trimmed of white space; empty entries and repeats of an earlier entry (compared exactly)
// dropped; first occurrences keep their order.
std::vector<std::string> normalize_custom_models(const std::vector<std::string>& models);
std::vector<std::string> normalize_custom_endpoints(const std::vector<std::string>& endpoints);

// The file form. Optional top-level members are left out when absent and the maps and lists when
// empty; inside the test result the absent schema mode and texts are written as null. Floats take
// their shortest form (a temperature of 0.7 is written 0.7), a non-finite one is written as null.
nlohmann::ordered_json provider_config_json(const AiPolishingProviderConfig& config);
nlohmann::ordered_json test_result_json(const AiPolishingTestResult& result);

// `provider`, `endpoint` and `model` are required, everything else has a default; null is taken
// only by the optional members; a repeated key or a value of the wrong type is refused.
Result<AiPolishingProviderConfig> decode_json(const json::Value& value,
                                              json::As<AiPolishingProviderConfig>);
Result<AiPolishingTestResult> decode_json(const json::Value& value,
                                          json::As<AiPolishingTestResult>);

}  // namespace murmurpad::polish
