// Volcano Engine credentials: the provider's "API key" is a JSON object with an application id
// and an access token. Stored form (the key file's content):
//   {"app_id":"<application id>","token":"<access token>"}
// compact, app_id first, both values JSON strings.
#pragma once

#include <string>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

struct VolcanoEngineCredentials {
  std::string app_id;
  std::string token;

  bool operator==(const VolcanoEngineCredentials&) const = default;
};

// Strict reading: both members required and JSON strings, in any order, other members ignored,
// a repeated member refused, nothing but white space after the value. A JSON array of exactly two
// strings (app_id, token) is accepted as well. The error is the JSON reader's message.
Result<VolcanoEngineCredentials> parse_volcano_engine_credentials(std::string_view text);

// The stored form.
std::string volcano_engine_credentials_json(const VolcanoEngineCredentials& credentials);

// Lenient reading of what a user pasted: any JSON object with a string `app_id` and a string
// token under `token`, else `access_key`, else `access_token` (members that are not strings are
// passed over). Answers the stored form with the texts unchanged, every other member dropped.
// Failures: "Invalid JSON format: <reader's message>", "Missing required field: app_id", and
// "Missing token field. Please provide: token (or access_key/access_token for compatibility). ..."
Result<std::string> normalize_volcano_engine_credentials(std::string_view text);

Result<VolcanoEngineCredentials> decode_json(const json::Value& value,
                                             json::As<VolcanoEngineCredentials>);

}  // namespace murmurpad::core
