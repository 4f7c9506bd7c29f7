/*
 * Turns the outcome of a transcription into a usage event and awaits its sending. Success carries
 * the model, language, vocabulary count and time; failure carries a class found by keyword search
 * and a redacted form of the error text. Both build an ordered JSON object, whose keys keep the
 * order in which they are assigned.
 */
#include "providers/usage_reports.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "providers/service_hooks.hpp"
#include "telemetry/redaction.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

struct ErrorClass {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

// The first class with a keyword in the text wins.
const std::vector<ErrorClass>& error_classes() {
  // Order decides between overlapping texts: "network timeout, check api" contains "api" and is an
  // api_key_error, while "request timeout" matches nothing in the first group and becomes a
  // network_error. Keywords must be lower-case, since they are searched for in lower-cased text.
  static const std::vector<ErrorClass> kClasses = {
      {"api_key_error", {"api", "key", "密钥", "凭证", "token"}},
      {"network_error", {"网络", "连接", "network", "timeout", "dns"}},
      {"file_error", {"文件", "file", "音频格式", "audio format"}},
      {"audio_content_error", {"语音", "speech", "音频内容", "audio content"}},
      {"server_error", {"服务器", "server", "内部错误", "internal error"}},
      {"rate_limit_error", {"频率", "rate", "limit", "quota"}},
  };
  return kClasses;
}

}  // namespace

std::string_view classify_transcription_error(std::string_view error) {
  const std::string lower = unicode::to_lower(error);
  for (const auto& error_class : error_classes()) {
    for (std::string_view keyword : error_class.keywords) {
      // Matches anywhere in the text, inside longer words too.
      if (lower.find(keyword) != std::string::npos) return error_class.name;
    }
  }
  return "unknown_error";
}

boost::asio::awaitable<void> report_transcription_success(std::string provider_id,
                                                          std::string model, std::string language,
                                                          std::size_t vocabulary_terms,
                                                          double seconds) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["model"] = std::move(model);
  params["input_language"] = std::move(language);
  params["vocabulary_length"] = vocabulary_terms;
  // JSON has no number for NaN or infinity, so such a time is stored as null.
  params["processing_time_seconds"] =
      std::isfinite(seconds) ? nlohmann::ordered_json(seconds) : nlohmann::ordered_json();
  params["provider_id"] = std::move(provider_id);
  co_await send_usage_event("transcription_success", std::move(params));
}

boost::asio::awaitable<void> report_transcription_error(std::string provider_id, std::string model,
                                                        std::string error) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["model"] = std::move(model);
  // The class is taken from the full error text, before redaction could remove a keyword.
  params["error_type"] = std::string(classify_transcription_error(error));
  params["error_message"] = telemetry::redact_sensitive_text(error);
  params["provider_id"] = std::move(provider_id);
  co_await send_usage_event("transcription_error", std::move(params));
}

}  // namespace murmurpad::providers
