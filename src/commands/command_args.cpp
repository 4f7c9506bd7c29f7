#include "commands/command_args.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/uuid_text.hpp"
#include "json/strict_reader.hpp"

namespace murmurpad::commands {
namespace {

template <class T>
Result<CommandArgs::Value> read_as(const nlohmann::json& value) {
  Result<T> read = json::from_value<T>(value);
  if (!read) return fail(std::move(read.error()));
  return CommandArgs::Value(std::move(*read));
}

// A page's number narrowed as a cast narrows it: beyond the single-precision range it is an
// infinity, which the body can tell from a real value (stored files saturate instead, so that
// they read back).
Result<CommandArgs::Value> read_f32(const nlohmann::json& value) {
  Result<double> read = json::from_value<double>(value);
  if (!read) {
    std::string cause = std::move(read.error());
    constexpr std::string_view kWide = "expected f64";
    if (const std::size_t at = cause.rfind(kWide); at != std::string::npos) {
      cause.replace(at, kWide.size(), "expected f32");
    }
    return fail(std::move(cause));
  }
  // From halfway between the largest float and the next power of two on, a number rounds to
  // infinity; below, the conversion rounds to the nearest float.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  if (std::abs(*read) >= kRoundsToInfinity) {
    const float infinity = std::numeric_limits<float>::infinity();
    return CommandArgs::Value(*read > 0 ? infinity : -infinity);
  }
  return CommandArgs::Value(static_cast<float>(*read));
}

Result<CommandArgs::Value> read_uuid(const nlohmann::json& value) {
  Result<std::string> text = json::from_value<std::string>(value);
  if (!text) {
    std::string cause = std::move(text.error());
    constexpr std::string_view kExpected = "expected a string";
    if (const std::size_t at = cause.rfind(kExpected); at != std::string::npos) {
      cause.replace(at, kExpected.size(), "expected a UUID string");
    }
    return fail(std::move(cause));
  }
  Result<std::string> id = parse_uuid(*text);
  if (!id) return fail(std::move(id.error()));
  return CommandArgs::Value(std::move(*id));
}

Result<CommandArgs::Value> read_value(ArgKind kind, const nlohmann::json& value) {
  switch (kind) {
    case ArgKind::kText:
      return read_as<std::string>(value);
    case ArgKind::kUuid:
      return read_uuid(value);
    case ArgKind::kFlag:
      return read_as<bool>(value);
    case ArgKind::kU32:
      return read_as<std::uint32_t>(value);
    case ArgKind::kU64:
      return read_as<std::uint64_t>(value);
    case ArgKind::kF32:
      return read_f32(value);
    case ArgKind::kF64:
      return read_as<double>(value);
    case ArgKind::kTextList:
      return read_as<std::vector<std::string>>(value);
    case ArgKind::kByteList:
      return read_as<std::vector<std::uint8_t>>(value);
    case ArgKind::kRecord:
      return CommandArgs::Value(value);
  }
  return fail("unknown argument kind");
}

// A path argument names a file for system calls, which would end its text at a NUL character and
// silently use another file.
bool is_path_type(std::string_view type) {
  return type == "path" || type == "path[]";
}

bool holds_nul(const CommandArgs::Value& value) {
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (const auto* text = std::get_if<std::string>(&value)) return has_nul(*text);
  const auto& texts = std::get<std::vector<std::string>>(value);
  return std::ranges::any_of(texts, has_nul);
}

// The argument's value, absent for a missing or null optional one, or the cause of its failure.
Result<CommandArgs::Value> read_argument(std::string_view name, const ArgSpec& argument,
                                         const CommandPayload& payload) {
  const auto* object = std::get_if<nlohmann::json>(&payload);
  if (object == nullptr) {
    return fail("command " + std::string(name) + " expected a value for key " +
                std::string(argument.key) + " but the IPC call used a bytes payload");
  }
  const nlohmann::json* value = nullptr;
  if (object->is_object()) {
    const auto found = object->find(argument.key);
    if (found != object->end()) value = &*found;
  }
  if (value == nullptr) {
    if (argument.optional) return CommandArgs::Value();
    return fail("command " + std::string(name) + " missing required key " +
                std::string(argument.key));
  }
  if (argument.optional && value->is_null()) return CommandArgs::Value();
  Result<CommandArgs::Value> read = read_value(argument.kind, *value);
  if (read && is_path_type(argument.type) && holds_nul(*read)) {
    return fail("path contains a NUL character");
  }
  return read;
}

}  // namespace

Result<CommandArgs> decode_args(std::string_view name, std::span<const ArgSpec> specs,
                                const CommandPayload& payload) {
  CommandArgs args;
  for (const ArgSpec& argument : specs) {
    Result<CommandArgs::Value> value = read_argument(name, argument, payload);
    if (!value) {
      return fail("invalid args `" + std::string(argument.key) + "` for command `" +
                  std::string(name) + "`: " + value.error());
    }
    args.add(argument.key, std::move(*value));
  }
  return args;
}

}  // namespace murmurpad::commands
