// The front end's commands about the recording state and the last recording, re-transcription,
// and the diagnostics of the transcription road. Failures are the user-facing texts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

// Whether a recording is active by any sign: AppState ids, a Recording session, the capture flag.
bool recording_status(const RecordingEnvironment& env);

struct SessionCounts {
  std::size_t recording = 0;
  std::size_t processing = 0;
};
// The pool's counts, raised to 1 by the phase of the bubble's session, which can run ahead of
// the pool during a start or stop.
SessionCounts session_counts(const RecordingEnvironment& env);

// "录音文件已保存到: <destination>". The destination is written through a new file beside it and
// a rename, so a failed copy leaves the destination as it was; the recording itself as the
// destination writes nothing. It must be an absolute path that is not a directory.
asio::awaitable<Result<std::string>> save_last_audio_to_path(Env env, std::string destination);

// "data:audio/wav;base64," and the last recording's bytes.
asio::awaitable<Result<std::string>> get_last_audio_data(Env env);

// The last recording transcribed again at a temperature that rises with each repetition; the
// final text is typed and answered.
asio::awaitable<Result<std::string>> retranscribe_last_audio(Env env);

// By `provider` (a provider name in any letter case; the current provider when none) at
// `temperature` (dropped for providers that take none).
asio::awaitable<Result<std::string>> retranscribe_last_audio_unified(
    Env env, std::optional<std::string> provider, std::optional<float> temperature);

// One recording to transcribe again, as re-transcription takes it.
struct RetranscriptionRequest {
  RetranscriptionRequest(std::string audio_path_value, std::optional<std::string> provider_value,
                         std::optional<float> temperature_value,
                         std::optional<core::SessionId> session_id_value)
      : audio_path(std::move(audio_path_value)),
        provider(std::move(provider_value)),
        temperature(temperature_value),
        session_id(std::move(session_id_value)) {}
  std::string audio_path;
  std::optional<std::string> provider;
  std::optional<float> temperature;
  // The dictation the recording belongs to: a failed transcription is handled as its failure,
  // and a text the focus cannot take is held back as its pending output.
  std::optional<core::SessionId> session_id;
};

// What a re-transcription delivered: the service's transcript, the final text after the AI stage
// (the text typed), and the provider and model that heard it.
struct Retranscribed {
  std::string transcript;
  std::string text;
  std::string provider_id;
  std::string model;
};

// The recording transcribed again and delivered like a dictation result: the AI stage, the last
// result text, typing and the completion cue. A failed transcription is handled (and shown) by
// the transcription service before the failure is answered.
asio::awaitable<Result<Retranscribed>> retranscribe_recording(Env env,
                                                              RetranscriptionRequest request);

// The tray shows transcribing while at least one manual transcription runs.
class ManualTranscription {
 public:
  explicit ManualTranscription(std::shared_ptr<TrayIcon> tray) : tray_(std::move(tray)) {
    tray_->begin_manual_transcription();
  }
  ~ManualTranscription() { tray_->end_manual_transcription(); }
  ManualTranscription(const ManualTranscription&) = delete;
  ManualTranscription& operator=(const ManualTranscription&) = delete;

 private:
  std::shared_ptr<TrayIcon> tray_;
};

// "Groq", "Qwen ASR", ..., "豆包", ...: the names re-transcription's messages use.
std::string_view retranscription_display_name(core::ApiProvider provider);

// "原文: '<text>'\n处理后: '<trimmed>'".
std::string test_punctuation_normalization(std::string_view text);

// The audio track of a local media file, through ffmpeg at 16 kHz mono, transcribed by the
// current provider: "从MP4文件 '<path>' 转录结果: <text>".
asio::awaitable<Result<std::string>> test_mp4_audio(Env env, std::string media_path);

// The 16 kHz mono samples of a local media file's audio track. ffmpeg reads local files only and
// is bounded by `limit`; the extracted file is removed.
Result<std::vector<float>> extract_media_audio_samples(const std::string& media_path,
                                                       std::chrono::milliseconds limit);

}  // namespace murmurpad::sessions
