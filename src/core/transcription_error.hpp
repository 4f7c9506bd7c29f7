// The failure kinds of the transcription machinery. The queue and its workers classify failures
// by kind; only AudioProcessingError carries a text (the underlying error, unchanged).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace murmurpad::core {

class TranscriptionError {
 public:
  enum class Kind {
    NetworkTimeout,
    ApiRateLimit,
    ApiQuotaExceeded,
    InvalidApiKey,
    AudioProcessingError,
    InvalidAudioFormat,
    AudioTooShort,
    AudioTooLong,
    QueueFull,
    QueueShutdown,
    TaskCancelled,
    InsufficientMemory,
    DiskSpaceError,
    PermissionDenied,
    SessionNotFound,
    InvalidSequence,
    DuplicateTask,
  };

  // The message is kept only for AudioProcessingError.
  explicit TranscriptionError(Kind kind, std::string message = {});
  static TranscriptionError audio_processing(std::string message) {
    return TranscriptionError(Kind::AudioProcessingError, std::move(message));
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  bool operator==(const TranscriptionError&) const = default;

 private:
  Kind kind_;
  std::string message_;
};

// The kind's name as written in the enumeration ("NetworkTimeout").
std::string_view transcription_error_name(TranscriptionError::Kind kind);

// The debugging text, the only text form: the kind's name, and for AudioProcessingError the
// name followed by the quoted, escaped message in parentheses: AudioProcessingError("bad \"x\"").
// Retry rules search this text for kind names.
std::string debug_text(const TranscriptionError& error);
// The multi-line form: the quoted message on its own line, indented by four spaces and followed
// by a comma.
std::string debug_text_pretty(const TranscriptionError& error);

}  // namespace murmurpad::core
