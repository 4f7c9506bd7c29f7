/*
 * Builds transcription errors and turns them into text. Both debug forms take the kind's name from
 * one switch and add the message only for AudioProcessingError, in step with the constructor,
 * which keeps no message for another kind.
 */
#include "core/transcription_error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "unicode/text.hpp"

namespace murmurpad::core {

// A text passed with another kind is dropped, so it cannot affect the comparison: two
// NetworkTimeout errors made with "a" and "b" are equal.
TranscriptionError::TranscriptionError(Kind kind, std::string message)
    : kind_(kind), message_(kind == Kind::AudioProcessingError ? std::move(message) : "") {}

std::string_view transcription_error_name(TranscriptionError::Kind kind) {
  using Kind = TranscriptionError::Kind;
  // Without a default case, compilers can warn when a new kind has no name here.
  switch (kind) {
    case Kind::NetworkTimeout:
      return "NetworkTimeout";
    case Kind::ApiRateLimit:
      return "ApiRateLimit";
    case Kind::ApiQuotaExceeded:
      return "ApiQuotaExceeded";
    case Kind::InvalidApiKey:
      return "InvalidApiKey";
    case Kind::AudioProcessingError:
      return "AudioProcessingError";
    case Kind::InvalidAudioFormat:
      return "InvalidAudioFormat";
    case Kind::AudioTooShort:
      return "AudioTooShort";
    case Kind::AudioTooLong:
      return "AudioTooLong";
    case Kind::QueueFull:
      return "QueueFull";
    case Kind::QueueShutdown:
      return "QueueShutdown";
    case Kind::TaskCancelled:
      return "TaskCancelled";
    case Kind::InsufficientMemory:
      return "InsufficientMemory";
    case Kind::DiskSpaceError:
      return "DiskSpaceError";
    case Kind::PermissionDenied:
      return "PermissionDenied";
    case Kind::SessionNotFound:
      return "SessionNotFound";
    case Kind::InvalidSequence:
      return "InvalidSequence";
    case Kind::DuplicateTask:
      return "DuplicateTask";
  }
  // Getting here is undefined behaviour, so a new kind needs its case above.
  std::unreachable();
}

std::string debug_text(const TranscriptionError& error) {
  const std::string_view name = transcription_error_name(error.kind());
  if (error.kind() != TranscriptionError::Kind::AudioProcessingError) return std::string(name);
  return fmt::format("{}({})", name, unicode::debug_quoted(error.message()));
}

std::string debug_text_pretty(const TranscriptionError& error) {
  const std::string_view name = transcription_error_name(error.kind());
  if (error.kind() != TranscriptionError::Kind::AudioProcessingError) return std::string(name);
  // The message "x" gives three lines: AudioProcessingError( then "x", indented, then the closing
  // parenthesis.
  return fmt::format("{}(\n    {},\n)", name, unicode::debug_quoted(error.message()));
}

}  // namespace murmurpad::core
