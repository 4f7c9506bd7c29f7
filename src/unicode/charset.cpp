#include "unicode/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

#include "unicode/utf8.hpp"

namespace murmurpad::unicode {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

bool names_utf8(std::string_view charset) {
  return ucnv_compareNames(std::string(charset).c_str(), "UTF-8") == 0;
}

}  // namespace

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || names_utf8(charset)) return from_utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(std::string(charset).c_str(), &status));
  if (U_FAILURE(status) || !converter) return from_utf8_lossy(bytes);
  // Unmapped and malformed input stops the converter, so it becomes U+FFFD here rather than the
  // encoding's own substitute character.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

  std::u32string scalars;
  const char* source = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  status = U_ZERO_ERROR;
  while (source < end) {
    const char* const at = source;
    const UChar32 scalar = ucnv_getNextUChar(converter.get(), &source, end, &status);
    if (U_FAILURE(status)) {
      if (status == U_INDEX_OUTOFBOUNDS_ERROR) break;
      // The bad bytes are consumed; the converter starts afresh after them.
      if (source == at) ++source;
      status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter.get());
      scalars.push_back(U'\uFFFD');
      continue;
    }
    scalars.push_back(static_cast<char32_t>(scalar));
  }
  return to_utf8(scalars);
}

}  // namespace murmurpad::unicode
