// The characters the edit rules treat as CJK: kana, CJK ideographs with extension A, and Hangul
// syllables.
#pragma once

namespace murmurpad::polish {

constexpr bool is_cjk_character(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

}  // namespace murmurpad::polish
