// The back end's own interface texts, addressed by dotted keys ("error.timeout") in the
// interface languages; English stands in for a language or key a table does not hold.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::core {

// The text of the key in the language (exact, case-sensitive code: "zh-Hans", "ja", ...), else
// its English text, else the key itself. Placeholders such as "{details}" are left for the
// caller to fill.
std::string translate_ui_text(std::string_view key, std::string_view language);

}  // namespace murmurpad::core
