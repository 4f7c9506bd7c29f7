// Decoding a request's arguments by its table row, with the texts the pages rely on:
//   invalid args `provider` for command `save_model`: command save_model missing required key
//   provider invalid args `model` for command `save_model`: invalid type: integer `5`, expected a
//   string
// Arguments are decoded in declaration order and the first failing one decides the answer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/argument_spec.hpp"
#include "json/strict_reader.hpp"
#include "commands/command_request.hpp"
#include "runtime/panic.hpp"
#include "runtime/result.hpp"

namespace murmurpad::commands {

// The decoded arguments of one request, by key. An absent optional argument holds no value; a
// record argument holds its JSON value for the owning subsystem to read.
class CommandArgs {
 public:
  using Value =
      std::variant<std::monostate, std::string, bool, std::uint32_t, std::uint64_t, float, double,
                   std::vector<std::string>, std::vector<std::uint8_t>, nlohmann::json>;

  void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

  // A required argument of type T. Asking for a key or type the row does not declare is a bug.
  template <class T>
  const T& get(std::string_view key) const {
    const T* value = std::get_if<T>(&find(key));
    if (value == nullptr) panic("argument `" + std::string(key) + "` read with a wrong type");
    return *value;
  }

  // An optional argument: nullopt when it was left out or sent as null.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Value& value = find(key);
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return get<T>(key);
  }

 private:
  const Value& find(std::string_view key) const {
    for (const auto& [name, value] : values_) {
      if (name == key) return value;
    }
    panic("argument `" + std::string(key) + "` is not declared by its command");
  }

  std::vector<std::pair<std::string_view, Value>> values_;
};

// The arguments of `payload` for the command `name` with the arguments `specs`, or the full
// "invalid args ..." text of the first argument that cannot be decoded. A command without
// arguments never looks at the payload.
Result<CommandArgs> decode_args(std::string_view name, std::span<const ArgSpec> specs,
                                const CommandPayload& payload);

// The record argument `key` of the operation `command` read as a T (its default when absent),
// with the argument decoder's wording: "invalid args `options` for command `plugin:dialog|open`:
// invalid type: integer `5`, expected a boolean".
template <class T>
Result<T> record_argument(const commands::CommandArgs& args, std::string_view key,
                          std::string_view command) {
  const std::optional<nlohmann::json> value = args.optional<nlohmann::json>(key);
  if (!value) return T{};
  Result<T> read = json::from_value<T>(*value);
  if (!read) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + read.error());
  }
  return read;
}

}  // namespace murmurpad::commands
