#include "commands/command_answer.hpp"

#include <array>
#include <utility>

#include "json/writer.hpp"

namespace murmurpad::commands {
namespace {

// The JSON string literal of `text`, escaping only what JSON requires.
std::string quote_bytes(const std::string& text) {
  static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

CommandAnswer string_to_json_response(std::string text) {
  return CommandAnswer{.ok = true, .json = quote_bytes(text)};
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
  return CommandAnswer{.ok = false, .json = quote_bytes(text)};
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
