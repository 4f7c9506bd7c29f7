#include "pipeline/transcript_cleanup.hpp"

#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

const unicode::Regex& repeated_end_marks() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"(([.!?])+)");
  return pattern;
}

// A match can only start where a white-space run starts, and the run is taken whole: without
// the guard every position inside a long run not followed by a mark would rescan the run.
const unicode::Regex& space_before_mark() {
  static const unicode::Regex pattern = unicode::Regex::fixed(R"((?<!\s)\s++([.!?,;:]))");
  return pattern;
}

}  // namespace

std::string clean_transcription_text(std::string_view text) {
  const std::string collapsed = repeated_end_marks().replace_all(unicode::trim(text), "$1");
  return space_before_mark().replace_all(collapsed, "$1");
}

const unicode::Regex& audio_data_url_pattern() {
  static const unicode::Regex pattern =
      unicode::Regex::fixed(R"re("input_audio":\s*"data:audio/wav;base64,([A-Za-z0-9+/=]+)")re");
  return pattern;
}

}  // namespace murmurpad::pipeline
