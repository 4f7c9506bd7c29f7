/*
 * Turns the outcome of the filter choice into text and JSON. The two name functions map a source
 * to its spelling for the start-up record and for JSON, and serialize_log_filter_status builds the
 * object from the latter and the status fields.
 */
#include "log/filter_status.hpp"

#include "unicode/text.hpp"

namespace murmurpad::log {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view source_variant_name(LogFilterSource source) {
  switch (source) {
    case LogFilterSource::RuntimeOverride:
      return "RuntimeOverride";
    case LogFilterSource::Persisted:
      return "Persisted";
    case LogFilterSource::EnvVar:
      return "EnvVar";
    case LogFilterSource::ConventionalVar:
      return "ConventionalVar";
    case LogFilterSource::Default:
      return "Default";
  }
  // Reached only by a value outside the enumeration. With no default label in the switch,
  // compilers can warn when a new enumerator is not handled.
  return "Default";
}

std::string_view source_json_text(LogFilterSource source) {
  switch (source) {
    case LogFilterSource::RuntimeOverride:
      return "runtime_override";
    case LogFilterSource::Persisted:
      return "persisted";
    case LogFilterSource::EnvVar:
      return "env_var";
    case LogFilterSource::ConventionalVar: {
      // Static because the returned view must outlive the call. It is built once, from the
      // variable's own name: "SPDLOG_LEVEL" gives "spdlog_level".
      static const std::string kLowerName = unicode::ascii_lower(kConventionalFilterVariable);
      return kLowerName;
    }
    case LogFilterSource::Default:
      return "default";
  }
  return "default";
}

nlohmann::ordered_json serialize_log_filter_status(const LogFilterStatus& status) {
  // The ordered type keeps keys in insertion order, so the order of these assignments is the order
  // of the output.
  nlohmann::ordered_json json;
  json["active_filter"] = status.active_filter;
  json["source"] = source_json_text(status.source);
  json["persisted_override"] = text_or_null(status.persisted_override);
  json["env_override"] = text_or_null(status.env_override);
  // Taking the key from source_json_text keeps it equal to the value "source" shows for this
  // variable.
  json[std::string(source_json_text(LogFilterSource::ConventionalVar))] =
      text_or_null(status.conventional_override);
  json["default_filter"] = status.default_filter;
  return json;
}

}  // namespace murmurpad::log
