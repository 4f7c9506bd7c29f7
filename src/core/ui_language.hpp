// The interface language of the texts the back end shows itself (tray, bubble, notifications).
// The process-wide value is what those texts use; "ui_language.txt" in the settings directory is
// what the user chose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

// A copy of the process-wide interface language: "en" until set_current_ui_language is called.
// Safe from any thread.
std::string current_ui_language();
void set_current_ui_language(std::string_view code);

inline constexpr std::string_view kUiLanguageFile = "ui_language.txt";

// The trimmed content of "ui_language.txt"; empty when the file is missing or not valid UTF-8.
// The code is neither checked nor cached.
Result<std::string> read_ui_language_file();

// The cached interface language when it is non-empty, else read_ui_language_file(). The caller
// copies the cache out of its slot first, so no slot lock is held during the file read; the
// value read is not put into the cache.
Result<std::string> load_ui_language(const std::optional<std::string>& cached);

}  // namespace murmurpad::core
