#include "sessions/start_failure.hpp"

#include <initializer_list>

#include "core/ui_texts.hpp"

namespace murmurpad::sessions {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Microphone access here is the sound server's to give (PulseAudio answers "Access denied"), so
// the permission message sends the user to the sound settings.
StartFailure classify_start_failure(const std::string& error, std::string_view language) {
  const auto text = [language](std::string_view key) {
    return core::translate_ui_text(key, language);
  };
  if (contains_any(error, {"permission", "权限", "access", "denied"})) {
    return {"🔍 检测到权限相关错误，建议用户检查麦克风权限", text("error.start.permission"),
            "permission_error"};
  }
  if (contains_any(error, {"device", "设备", "not found"})) {
    return {"🔍 检测到音频设备问题", text("error.start.no_device"), "device_error"};
  }
  if (contains_any(error, {"busy", "in use"})) {
    return {"🔍 检测到音频设备被占用", text("error.start.busy"), "busy_error"};
  }
  // The capture stream's texts for a stream that did not come up, never shown as they stand.
  if (contains_any(error, {"音频流未活跃", "音频流启动", "无法获取音频配置", "创建音频流失败",
                           "启动录音失败"})) {
    return {"🔍 检测到音频流问题", text("error.start.not_ready"), "unknown_error"};
  }
  std::string failed = text("error.start.failed");
  constexpr std::string_view kDetails = "{details}";
  if (const auto at = failed.find(kDetails); at != std::string::npos) {
    failed.replace(at, kDetails.size(), error);
  }
  return {"", std::move(failed), "unknown_error"};
}

}  // namespace murmurpad::sessions
