// The message a failed audio start shows, chosen by the words of the sound server's error; the
// first matching kind wins. The message is in the interface language.
#include <gtest/gtest.h>

#include "sessions/start_failure.hpp"

namespace murmurpad::sessions {
namespace {

struct FailureCase {
  std::string error;
  std::string_view log;
  std::string message;
  std::string_view error_type;
};

TEST(StartFailure, TheErrorsWordsChooseTheMessage) {
  const std::string permission =
      "录音启动失败：需要麦克风权限。请在声音设置（PulseAudio）中授权Murmurpad访问麦克风。";
  const std::string no_device = "录音启动失败：未找到可用的麦克风设备。请检查麦克风连接。";
  const FailureCase cases[] = {
      {"PulseAudio connection failed: Access denied",
       "🔍 检测到权限相关错误，建议用户检查麦克风权限", permission, "permission_error"},
      {"permission denied for device alsa_input.usb",
       "🔍 检测到权限相关错误，建议用户检查麦克风权限", permission, "permission_error"},
      {"创建音频流失败: No such device", "🔍 检测到音频设备问题", no_device, "device_error"},
      {"source not found", "🔍 检测到音频设备问题", no_device, "device_error"},
      {"启动录音失败: Device or resource busy", "🔍 检测到音频设备被占用",
       "录音启动失败：麦克风正被其他应用使用。请关闭其他音频应用后重试。", "busy_error"},
      {"音频流未活跃", "🔍 检测到音频流问题", "录音启动失败：音频系统未就绪。请稍后重试。",
       "unknown_error"},
      {"PulseAudio connection failed: Timeout", "",
       "录音启动失败: PulseAudio connection failed: Timeout", "unknown_error"},
  };
  for (const FailureCase& expected : cases) {
    const StartFailure failure = classify_start_failure(expected.error, "zh-Hans");
    EXPECT_EQ(failure.log, expected.log) << expected.error;
    EXPECT_EQ(failure.message, expected.message) << expected.error;
    EXPECT_EQ(failure.error_type, expected.error_type) << expected.error;
  }
}

// The user reads the message in the language of the interface, not in the log's.
TEST(StartFailure, TheMessageFollowsTheInterfaceLanguage) {
  struct LanguageCase {
    std::string_view language;
    std::string error;
    std::string message;
  };
  const LanguageCase cases[] = {
      {"en", "source not found",
       "Recording could not start: no usable microphone was found. Please check the microphone "
       "connection."},
      {"de", "source not found",
       "Die Aufnahme konnte nicht starten: Kein nutzbares Mikrofon gefunden. Bitte prüfen Sie den "
       "Anschluss des Mikrofons."},
      {"ja", "source not found",
       "録音を開始できません：使用できるマイクが見つかりません。マイクの接続を確認してください。"},
      {"en", "PulseAudio connection failed: Timeout",
       "Recording could not start: PulseAudio connection failed: Timeout"},
      {"de", "PulseAudio connection failed: Timeout",
       "Die Aufnahme konnte nicht starten: PulseAudio connection failed: Timeout"},
      {"ja", "PulseAudio connection failed: Connection refused",
       "録音を開始できません: PulseAudio connection failed: Connection refused"},
      // The capture stream's own texts for a stream that did not come up are not shown as they
      // stand: they are the audio system not being ready.
      {"en", "音频流启动超时",
       "Recording could not start: the audio system is not ready. Please try again shortly."},
      {"de", "音频流启动失败：激活信号丢失",
       "Die Aufnahme konnte nicht starten: Das Audiosystem ist nicht bereit. Bitte versuchen Sie "
       "es "
       "gleich noch einmal."},
      {"en", "无法获取音频配置: Connection terminated",
       "Recording could not start: the audio system is not ready. Please try again shortly."},
      {"en", "创建音频流失败: Invalid argument",
       "Recording could not start: the audio system is not ready. Please try again shortly."},
      {"en", "启动录音失败: Timeout",
       "Recording could not start: the audio system is not ready. Please try again shortly."},
  };
  for (const LanguageCase& expected : cases) {
    EXPECT_EQ(classify_start_failure(expected.error, expected.language).message, expected.message)
        << expected.language << ": " << expected.error;
  }
}

}  // namespace
}  // namespace murmurpad::sessions
