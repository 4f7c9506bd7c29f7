// What the logging set-up decided about the level filter, kept so the log commands can show it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::log {

inline constexpr std::string_view kDefaultLogFilter = "info";
inline constexpr const char* kLogLevelVariable = "MURMURPAD_LOG_LEVEL";
// The filter variable that spdlog-based programs conventionally read.
inline constexpr const char* kConventionalFilterVariable = "SPDLOG_LEVEL";

// Where the active directive came from, in order of precedence.
enum class LogFilterSource { RuntimeOverride, Persisted, EnvVar, ConventionalVar, Default };

// "RuntimeOverride", "Persisted", "EnvVar", "ConventionalVar", "Default": the start-up record.
std::string_view source_variant_name(LogFilterSource source);
// "runtime_override", "persisted", "env_var", "spdlog_level", "default": the JSON form.
std::string_view source_json_text(LogFilterSource source);

struct LogFilterStatus {
  std::string active_filter;  // the directive chosen by precedence, even when it was rejected
  LogFilterSource source = LogFilterSource::Default;
  std::optional<std::string> persisted_override;     // trimmed content of the stored level
  std::optional<std::string> env_override;           // trimmed MURMURPAD_LOG_LEVEL
  std::optional<std::string> conventional_override;  // trimmed SPDLOG_LEVEL
  std::string default_filter{kDefaultLogFilter};

  bool operator==(const LogFilterStatus&) const = default;
};

// {"active_filter", "source", "persisted_override", "env_override", "spdlog_level",
//  "default_filter"} in this order; absent overrides are null.
nlohmann::ordered_json serialize_log_filter_status(const LogFilterStatus& status);

}  // namespace murmurpad::log
