// Developer commands for the text-output path: the focus report, typing a test sentence or a
// given text, the paste key combination, and an image onto the clipboard.
#pragma once

#include <optional>
#include <string>

#include "platform/focus_block_reason.hpp"
#include "platform/text_input.hpp"
#include "runtime/result.hpp"

namespace murmurpad::system {

// The lines of the focus report, joined by line feeds; `gate` is the output gate's answer.
std::string focus_report(const Result<platform::FocusSnapshot>& snapshot,
                         const Result<platform::TextAroundCursor>& cursor,
                         std::optional<platform::FocusBlockReason> gate);

void register_output_test_commands();

}  // namespace murmurpad::system
