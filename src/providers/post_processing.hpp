// The final punctuation of a provider transcript before it enters the result pipeline.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::providers {

// A blank text unchanged; otherwise normalised, full-width punctuation turned into ASCII when
// the text holds no CJK script, and repeated punctuation collapsed.
std::string post_process_transcript(std::string_view text);

// 、，。！：；？ become , , . ! : ; ?, plain spaces before any of ! , . : ; ? are removed, and
// repeated punctuation is collapsed.
std::string convert_cjk_punctuation_to_ascii(std::string_view text);

}  // namespace murmurpad::providers
