#include "sessions/start_failure.hpp"

#include <initializer_list>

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
StartFailure classify_start_failure(const std::string& error) {
  if (contains_any(error, {"permission", "权限", "access", "denied"})) {
    return {"🔍 检测到权限相关错误，建议用户检查麦克风权限",
            "录音启动失败：需要麦克风权限。请在声音设置（PulseAudio）中授权Murmurpad访问麦克风。",
            "permission_error"};
  }
  if (contains_any(error, {"device", "设备", "not found"})) {
    return {"🔍 检测到音频设备问题", "录音启动失败：未找到可用的麦克风设备。请检查麦克风连接。",
            "device_error"};
  }
  if (contains_any(error, {"busy", "in use"})) {
    return {"🔍 检测到音频设备被占用",
            "录音启动失败：麦克风正被其他应用使用。请关闭其他音频应用后重试。", "busy_error"};
  }
  if (contains_any(error, {"音频流未活跃"})) {
    return {"🔍 检测到音频流问题", "录音启动失败：音频系统未就绪。请稍后重试。", "unknown_error"};
  }
  return {"", "录音启动失败: " + error, "unknown_error"};
}

}  // namespace murmurpad::sessions
