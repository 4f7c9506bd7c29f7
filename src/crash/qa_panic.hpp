// The test panic that QA asks for through MURMURPAD_QA_PANIC, to check crash capture end to end.
#pragma once

#include <optional>
#include <string_view>

namespace murmurpad::crash {

inline constexpr const char* kQaPanicVariable = "MURMURPAD_QA_PANIC";

// Trimmed and lower-cased: "1", "true", "yes", "on", "enabled" are true; "0", "false", "no",
// "off", "disabled" are false; anything else is nullopt.
std::optional<bool> parse_boolish(std::string_view text);

// Panics with "QA panic requested via MURMURPAD_QA_PANIC" when the variable holds a true value.
// A value that is not a boolean word is logged as a warning and otherwise ignored.
void qa_panic_check();

}  // namespace murmurpad::crash
