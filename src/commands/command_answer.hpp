// Turning a command body's result into its answer: nothing is null, a boolean is true or false,
// a text is a JSON string (never parsed as JSON), any other value is written as compact JSON, and
// a failure is the JSON string of its error text, unchanged.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::commands {

// The success answer whose JSON is `text` as a JSON string. Escapes \b \t \n \f \r, the other
// control bytes as \u00xx, the quotation mark and the backslash; every other byte (the solidus,
// 0x7F, the bytes of non-ASCII characters) is copied as it is. Invalid UTF-8, which no page can
// receive, is written with U+FFFD in place of each bad sequence.
CommandAnswer string_to_json_response(std::string text);

CommandAnswer null_answer();
CommandAnswer bool_answer(bool value);
// A number, list or record, written by the JSON writer in compact form.
CommandAnswer value_answer(const nlohmann::ordered_json& value);
CommandAnswer error_answer(std::string text);

// A body's outcome: the value converted as above, or its error text as the failure.
CommandAnswer to_answer(Result<> result);
CommandAnswer to_answer(Result<bool> result);
CommandAnswer to_answer(Result<std::string> result);
CommandAnswer to_answer(Result<nlohmann::ordered_json> result);

}  // namespace murmurpad::commands
