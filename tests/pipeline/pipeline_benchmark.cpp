// Times the whole text chain (normalisation, filler words, sentence ends, line breaks, spacing)
// on mixed CJK and Latin transcripts of growing size, so that superlinear behaviour shows as a
// growing time per megabyte.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "pipeline/filler_word_removal.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/sentence_lines.hpp"
#include "pipeline/transcript_cleanup.hpp"
#include "pipeline/transcript_normalization.hpp"

namespace {

using murmurpad::pipeline::clean_transcription_text;
using murmurpad::pipeline::insert_cjk_latin_spaces;
using murmurpad::pipeline::normalize_transcript_text;
using murmurpad::pipeline::optimize_sentence_end_punctuation;
using murmurpad::pipeline::remove_filler_words;
using murmurpad::pipeline::split_into_sentence_lines;
using murmurpad::pipeline::tidy_commas;

// Mixed text with the marks, spaces, emoji, paths and fillers the rules look at.
std::string transcript(std::size_t bytes) {
  static const std::vector<std::string> pieces = {
      "今天我们讨论API的设计,然后 um 看一下版本2.0的发布。。。",
      "Hello , world!!! Really??  ",
      "他说\"你好\"然后走了 ",
      "see ./build and ../dir now 👍, great ",
      "呃，我们开始吧，嗯，好的。",
      "U.S.A and e.g. this 12:30   ",
      "こんにちは！元気？ 안녕, 세상 ",
      "1. first 2.第二项\u3000",
      "  \u00a0 , spaced  ;  marks : here ",
      "wait" + std::string(40, ' ') + "now ",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[i % pieces.size()];
  return text;
}

double seconds_for(const std::string& text) {
  const std::vector<std::string> fillers = {"um", "uh", "呃", "嗯", "えーと", "äh"};
  const auto start = std::chrono::steady_clock::now();
  std::string out = normalize_transcript_text(text);
  out = remove_filler_words(out, fillers, true);
  out = tidy_commas(out);
  out = insert_cjk_latin_spaces(out);
  out = optimize_sentence_end_punctuation(out, 6, 15);
  out = split_into_sentence_lines(out, 18, 10);
  out = clean_transcription_text(out);
  const auto end = std::chrono::steady_clock::now();
  if (out.empty()) std::puts("empty result");
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main() {
  // The sentence-end step logs the whole text it changed; that would swamp the numbers.
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("off"));
  std::printf("%10s %10s %12s\n", "bytes", "seconds", "seconds/MB");
  for (std::size_t bytes : {10'000u, 100'000u, 250'000u, 500'000u, 1'000'000u, 2'000'000u}) {
    const std::string text = transcript(bytes);
    const double s = seconds_for(text);
    std::printf("%10zu %10.3f %12.3f\n", text.size(), s,
                s / (static_cast<double>(text.size()) / 1e6));
  }
  return 0;
}
