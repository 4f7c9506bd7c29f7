/*
 * Turns a style error into its display text, using `cause` or `limit` only for the kinds that
 * carry them.
 */
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

std::string StylesError::display() const {
  switch (kind) {
    case Kind::Io:
      return "IO error: " + cause;
    case Kind::Json:
      return "JSON error: " + cause;
    case Kind::NotFound:
      return "Style not found: " + cause;
    case Kind::MaxStylesExceeded:
      return "Maximum styles per type (" + std::to_string(limit) + ") exceeded";
    case Kind::CannotDeleteBuiltin:
      return "Cannot delete builtin style";
  }
  // Reached only if `kind` holds none of the listed values.
  return {};
}

}  // namespace murmurpad::styles
