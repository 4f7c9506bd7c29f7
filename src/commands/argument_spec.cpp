/*
 * Parses a command's signature text into argument descriptions. The text is cut at commas, each
 * piece is split at its first colon into key and type, and the type is looked up among the
 * built-in names. The key and type of a result are views into the signature, so that text must
 * outlive them.
 */
#include "commands/argument_spec.hpp"

#include <array>
#include <string>
#include <utility>

namespace murmurpad::commands {
namespace {

constexpr std::array<std::pair<std::string_view, ArgKind>, 11> kBuiltinTypes{{
    {"string", ArgKind::kText},
    // A text or texts naming files; the decoder also refuses a NUL character in them
    // (command_args.cpp).
    {"path", ArgKind::kText},
    {"uuid", ArgKind::kUuid},
    {"boolean", ArgKind::kFlag},
    {"u32", ArgKind::kU32},
    {"u64", ArgKind::kU64},
    {"f32", ArgKind::kF32},
    {"f64", ArgKind::kF64},
    {"string[]", ArgKind::kTextList},
    {"path[]", ArgKind::kTextList},
    {"u8[]", ArgKind::kByteList},
}};

// Strips spaces only; a tab or line break stays and makes is_identifier refuse the piece.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool is_identifier(std::string_view text, bool allow_brackets) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && !(allow_brackets && (c == '[' || c == ']'))) return false;
  }
  return true;
}

Result<ArgSpec> parse_argument(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return fail("argument without a type: \"" + std::string(text) + "\"");
  }
  std::string_view key = trim(text.substr(0, colon));
  const std::string_view type = trim(text.substr(colon + 1));
  // The mark has to come off before the check below, which accepts letters and digits only.
  // "skip?: boolean" gives the key "skip" with optional set.
  const bool optional = key.ends_with('?');
  if (optional) key.remove_suffix(1);
  if (!is_identifier(key, false) || !is_identifier(type, true)) {
    return fail("malformed argument: \"" + std::string(text) + "\"");
  }
  // A type name outside the table, such as "NotePayload[]", keeps this kind.
  ArgKind kind = ArgKind::kRecord;
  for (const auto& [name, builtin] : kBuiltinTypes) {
    if (name == type) kind = builtin;
  }
  return ArgSpec{.key = key, .kind = kind, .optional = optional, .type = type};
}

}  // namespace

Result<std::vector<ArgSpec>> parse_signature(std::string_view signature) {
  std::vector<ArgSpec> args;
  if (trim(signature).empty()) return args;
  while (true) {
    const std::size_t comma = signature.find(',');
    // Without a comma the count is npos, and substr then takes all the remaining text.
    Result<ArgSpec> arg = parse_argument(signature.substr(0, comma));
    if (!arg) return fail(std::move(arg.error()));
    for (const ArgSpec& earlier : args) {
      if (earlier.key == arg->key) return fail("repeated key `" + std::string(arg->key) + "`");
    }
    args.push_back(*arg);
    if (comma == std::string_view::npos) return args;
    // A trailing comma is an error: "a: u32," leaves an empty rest, which the next round refuses
    // as an argument without a type.
    signature.remove_prefix(comma + 1);
  }
}

}  // namespace murmurpad::commands
