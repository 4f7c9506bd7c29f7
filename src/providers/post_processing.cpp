/*
 * Tidies the punctuation of a transcript. Text is normalised, its full-width marks become ASCII
 * only when it holds no CJK script, and repeated marks are collapsed last.
 */
#include "providers/post_processing.hpp"

#include "pipeline/character_classes.hpp"
#include "pipeline/transcript_normalization.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::providers {

namespace {

char32_t ascii_form(char32_t c) {
  switch (c) {
    case U'、':
    case U'，':
      return U',';
    case U'。':
      return U'.';
    case U'！':
      return U'!';
    case U'：':
      return U':';
    case U'；':
      return U';';
    case U'？':
      return U'?';
    default:
      return c;
  }
}

bool is_ascii_mark(char32_t c) {
  return c == U'!' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?';
}

}  // namespace

std::string post_process_transcript(std::string_view text) {
  if (unicode::trim(text).empty()) return std::string(text);
  // Taken from the original text, so normalisation cannot influence the choice.
  const bool has_cjk = pipeline::contains_cjk(text);
  std::string result = pipeline::normalize_transcript_text(text);
  if (!has_cjk) result = convert_cjk_punctuation_to_ascii(result);
  return pipeline::collapse_repeated_punctuation(result);
}

std::string convert_cjk_punctuation_to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_next moves pos past the character it reads, which is what ends the loop.
    const char32_t c = ascii_form(unicode::decode_next(text, pos));
    // Tests the converted character, so original ASCII marks count too. For "hi ，you" the space
    // already written is removed and the result is "hi,you".
    if (is_ascii_mark(c)) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    unicode::append_utf8(out, c);
  }
  return pipeline::collapse_repeated_punctuation(out);
}

}  // namespace murmurpad::providers
