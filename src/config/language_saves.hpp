// The dictation language save, shared by its command and the tray's language choice.
#pragma once

#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

// Trims the code, refuses an empty one ("Input language setting cannot be empty"), logs whether
// the setting was initialised, kept or changed, writes "input_language.txt" and stores the code
// in AppState.
Result<> save_input_language(const std::string& code, const log::SpanRef& span);

}  // namespace murmurpad::config
