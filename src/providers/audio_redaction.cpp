/*
 * Shortens the first WAV data URL in a request text. It looks for the plain prefix first, so a
 * text without one is returned unchanged without running the pattern; otherwise the text is
 * rebuilt around the match, or cut when the match fails.
 */
#include "providers/audio_redaction.hpp"

#include "pipeline/transcript_cleanup.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kDataUrlPrefix = "data:audio/wav;base64,";
constexpr std::size_t kKeptPayload = 100;
constexpr std::size_t kPayloadEnds = 20;

}  // namespace

std::string redact_audio_data_url(std::string_view text) {
  const std::size_t prefix = text.find(kDataUrlPrefix);
  if (prefix == std::string_view::npos) return std::string(text);
  const auto match = pipeline::audio_data_url_pattern().captures(text);
  const auto whole = match ? match->group(0) : std::nullopt;
  const auto payload = match ? match->group(1) : std::nullopt;
  if (!whole || !payload) {
    // The pattern gave up (or the payload is malformed): keep nothing of what follows.
    std::string cut(text.substr(0, prefix + kDataUrlPrefix.size()));
    cut += "...";
    return cut;
  }
  std::string_view shown = payload->text;
  std::string shortened;
  // A payload of 101 characters becomes 20 + 3 + 20 = 43; one of exactly 100 stays whole.
  if (shown.size() > kKeptPayload) {
    shortened.reserve(2 * kPayloadEnds + 3);
    shortened.append(shown.substr(0, kPayloadEnds));
    shortened.append("...");
    shortened.append(shown.substr(shown.size() - kPayloadEnds));
    // From here on the view points into shortened, which therefore has to live until the output is
    // built.
    shown = shortened;
  }
  std::string out;
  // The spare 48 covers the fixed text added below: 16 characters for the member name and opening
  // quote, 22 for the prefix and 1 for the closing quote.
  out.reserve(whole->start + shown.size() + (text.size() - whole->end) + 48);
  out.append(text.substr(0, whole->start));
  out.append("\"input_audio\": \"");
  out.append(kDataUrlPrefix);
  out.append(shown);
  out.append("\"");
  out.append(text.substr(whole->end));
  return out;
}

}  // namespace murmurpad::providers
