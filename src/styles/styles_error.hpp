// The error of the style files. The style commands hand its display text to the front end.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace murmurpad::styles {

struct StylesError {
  enum class Kind { Io, Json, NotFound, MaxStylesExceeded, CannotDeleteBuiltin };

  Kind kind = Kind::Io;
  std::string cause;       // Io and Json: the cause; NotFound: the style id
  std::uint64_t limit = 0;  // MaxStylesExceeded

  static StylesError io(std::string cause) { return {Kind::Io, std::move(cause), 0}; }
  static StylesError json(std::string cause) { return {Kind::Json, std::move(cause), 0}; }
  static StylesError not_found(std::string id) { return {Kind::NotFound, std::move(id), 0}; }
  static StylesError max_styles_exceeded(std::uint64_t limit) {
    return {Kind::MaxStylesExceeded, {}, limit};
  }
  static StylesError cannot_delete_builtin() { return {Kind::CannotDeleteBuiltin, {}, 0}; }

  // "IO error: <cause>", "JSON error: <cause>", "Style not found: <id>",
  // "Maximum styles per type (<limit>) exceeded", "Cannot delete builtin style".
  std::string display() const;

  bool operator==(const StylesError&) const = default;
};

template <class T = void>
using StylesResult = std::expected<T, StylesError>;

}  // namespace murmurpad::styles
