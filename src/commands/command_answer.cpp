/*
 * Builds command answers, each an ok flag plus JSON text. The to_answer overloads pick the success
 * form by the result's value type and send errors through error_answer, so a failure looks the
 * same for every type.
 */
#include "commands/command_answer.hpp"

#include <utility>

#include "json/writer.hpp"

namespace murmurpad::commands {

// Quoting keeps a text apart from other values: the text null becomes "null" with its quotation
// marks, unlike the bare word from null_answer.
CommandAnswer string_to_json_response(std::string text) {
  return CommandAnswer{.ok = true, .json = json::quote(text)};
}

CommandAnswer null_answer() {
  return CommandAnswer{.ok = true, .json = "null"};
}

CommandAnswer bool_answer(bool value) {
  return CommandAnswer{.ok = true, .json = value ? "true" : "false"};
}

CommandAnswer value_answer(const nlohmann::ordered_json& value) {
  return CommandAnswer{.ok = true, .json = json::to_compact(value)};
}

CommandAnswer error_answer(std::string text) {
  return CommandAnswer{.ok = false, .json = json::quote(text)};
}

CommandAnswer to_answer(Result<> result) {
  return result ? null_answer() : error_answer(std::move(result.error()));
}

CommandAnswer to_answer(Result<bool> result) {
  return result ? bool_answer(*result) : error_answer(std::move(result.error()));
}

CommandAnswer to_answer(Result<std::string> result) {
  return result ? string_to_json_response(std::move(*result))
                : error_answer(std::move(result.error()));
}

CommandAnswer to_answer(Result<nlohmann::ordered_json> result) {
  return result ? value_answer(*result) : error_answer(std::move(result.error()));
}

}  // namespace murmurpad::commands
