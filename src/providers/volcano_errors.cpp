/*
 * Turns three kinds of failure into words for the user. A status code gets a fixed sentence from a
 * table, or one assembled from the code, the message and details found in the JSON body. An
 * exchange that failed without a reply is described in the interface language. A model that is not
 * activated leads to a log entry and, when an application can show it, a desktop notification.
 */
#include "providers/volcano_errors.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "host/desktop.hpp"
#include "log/log.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kNotificationTarget = "murmurpad_speech::modules::notification_utils";

struct StatusRow {
  std::string_view code;
  std::string_view text;
};

constexpr StatusRow kStatusTexts[] = {
    {"45000010", "API密钥无效或已过期，请检查火山引擎凭证配置。"},
    {"45000011", "API密钥无效或已过期，请检查火山引擎凭证配置。"},
    {"45000012", "签名验证失败，请确保App ID和Token匹配。"},
    {"45000013", "请求频率超限，请稍后再试。"},
    {"20000002", "音频格式不支持，请使用WAV、MP3或M4A格式。"},
    {"20000003", "音频中未检测到有效语音，请确保音频清晰且包含语音内容。"},
    {"20000004", "音频文件过大，请确保文件小于50MB。"},
    {"20000005", "音频时长超限，请确保音频时长小于5分钟。"},
    {"40000001", "请求参数错误，请检查请求格式。"},
    {"40000002", "缺少必要参数，请检查API文档。"},
    {"40000003", "参数值无效，请检查参数取值范围。"},
    {"50000001", "服务器内部错误，请稍后重试。"},
    {"50000002", "服务暂时不可用，请稍后重试。"},
    {"50000003", "服务升级维护中，请稍后重试。"},
    {"60000001", "模型不存在或不可用，请检查模型名称。"},
    {"60000002", "模型加载失败，请稍后重试。"},
    {"70000001", "账户余额不足，请充值后继续使用。"},
    {"70000002", "免费额度已用完，请升级账户。"},
};

// Malformed text gives a discarded value instead of an exception. It is not JSON null, but
// is_object() is false for it, so the callers' shape checks cover bad input too.
nlohmann::json parse_or_null(std::string_view body) {
  return nlohmann::json::parse(body, nullptr, false);
}

// The search resumes behind each inserted text, so a replacement that itself contains `from` is
// not expanded again. `from` must not be empty: an empty pattern matches at every position and the
// loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace

std::string volcano_status_error_message(std::string_view code, std::string_view message,
                                         std::string_view body) {
  // Handled ahead of the table because its text can quote header.message from the body; a body of
  // another shape gets the fixed sentence.
  if (code == "45000000") {
    const nlohmann::json value = parse_or_null(body);
    // contains() has to come before operator[]: on a const value, operator[] with a missing key is
    // undefined behaviour.
    if (value.is_object() && value.contains("header") && value["header"].is_object()) {
      const nlohmann::json& header = value["header"];
      if (header.contains("message") && header["message"].is_string()) {
        return "请求格式错误: " + header["message"].get<std::string>() + "。请检查请求参数格式。";
      }
    }
    return "请求格式错误，请检查API参数。";
  }
  for (const StatusRow& row : kStatusTexts) {
    if (row.code == code) return std::string(row.text);
  }
  std::string text = fmt::format("火山引擎API错误 [{}]: {}", code, message);
  const nlohmann::json value = parse_or_null(body);
  if (value.is_object() && value.contains("detail") && value["detail"].is_string()) {
    text += "。详细信息: " + value["detail"].get<std::string>();
  }
  return text;
}

std::string describe_request_error(const net::HttpError& error) {
  const std::string language = core::current_ui_language();
  // The time-out is tested first, so an error that reports both conditions gets the time-out text.
  if (error.is_timeout()) return core::translate_ui_text("error.timeout", language);
  if (error.is_connect()) return core::translate_ui_text("error.connection_failed", language);
  return replace_all(core::translate_ui_text("error.network_request_failed", language), "{details}",
                     error.message);
}

void notify_volcano_model_not_activated(bool with_app, std::string_view model,
                                        std::string_view version) {
  const std::string language = core::current_ui_language();
  const bool chinese = language == "zh-Hans" || language == "zh-Hant";
  // Only the service name uses this value, and anything but "2.0" becomes "1.0" there; the title
  // and the log print `version` as passed.
  const std::string_view tier = version == "2.0" ? "2.0" : "1.0";
  std::string title;
  std::string body;
  if (chinese) {
    const std::string name = fmt::format("豆包语音识别模型 {}", tier);
    title = fmt::format("豆包 {} 模型未开通", version);
    body = fmt::format(
        "您选择的模型 \"{}\" 需要在火山引擎控制台单独开通。\n\n请登录火山引擎控制台 → 语音技术 → "
        "语音识别，开通「{}」服务。",
        model, name);
  } else {
    const std::string name = fmt::format("Doubao Speech Recognition Model {}", tier);
    title = fmt::format("Doubao {} Model Not Activated", version);
    body = fmt::format(
        "The model \"{}\" requires separate activation in VolcanoEngine console.\n\nPlease log in "
        "to VolcanoEngine Console → Speech Technology → Speech Recognition, and activate \"{}\" "
        "service.",
        model, name);
  }
  // Logged before the branch, so the entry exists whether or not a notification follows.
  log::error(kNotificationTarget,
             fmt::format("[NOTIFICATION] Sending model not activated notification: model={}, "
                         "version={}",
                         model, version));
  if (with_app) {
    (void)host::show_system_notification(title, body);
    return;
  }
  log::warn(
      kNotificationTarget,
      "[NOTIFICATION] No app handle available, model not activated notification not sent: " + body);
}

}  // namespace murmurpad::providers
