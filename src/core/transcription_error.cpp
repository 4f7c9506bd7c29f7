#include "core/transcription_error.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::core {
namespace {

// Double-quoted with backslash escapes for quotes, backslashes and control characters;
// other characters stay as they are.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::decode_next(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (unicode::is_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

TranscriptionError::TranscriptionError(Kind kind, std::string message)
    : kind_(kind), message_(kind == Kind::AudioProcessingError ? std::move(message) : "") {}

std::string_view transcription_error_name(TranscriptionError::Kind kind) {
  using Kind = TranscriptionError::Kind;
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
  std::unreachable();
}

std::string debug_text(const TranscriptionError& error) {
  const std::string_view name = transcription_error_name(error.kind());
  if (error.kind() != TranscriptionError::Kind::AudioProcessingError) return std::string(name);
  return fmt::format("{}({})", name, quoted(error.message()));
}

std::string debug_text_pretty(const TranscriptionError& error) {
  const std::string_view name = transcription_error_name(error.kind());
  if (error.kind() != TranscriptionError::Kind::AudioProcessingError) return std::string(name);
  return fmt::format("{}(\n    {},\n)", name, quoted(error.message()));
}

}  // namespace murmurpad::core
