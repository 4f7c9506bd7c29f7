// Result<T>: the value of an operation or the text of its failure. Failures cross module
// boundaries as text built from a fixed prefix and the cause ("Failed to read configs: " + cause).
// KindResult<T>: the same for the few operations whose callers act on the kind of a failure, which
// they then read from its kind and never from its text.
#pragma once

#include <expected>
#include <string>

namespace murmurpad {

template <class T = void>
using Result = std::expected<T, std::string>;

// Shorthand for returning a failure: `return fail("Failed to read " + what + ": " + cause);`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// The kinds of failure that a caller tells apart.
enum class ErrorKind {
  failed,      // any failure the caller only reports
  timed_out,   // no answer in time; the work may still be done
  unfit_file,  // a stored file that is not a regular file or is larger than its kind allows
};

// A failure text with its kind. It converts to its text, so a KindResult<T> passes wherever a
// Result<T> is taken.
struct KindError {
  ErrorKind kind = ErrorKind::failed;
  std::string text;

  operator std::string() const { return text; }
};

template <class T = void>
using KindResult = std::expected<T, KindError>;

inline std::unexpected<KindError> fail(ErrorKind kind, std::string text) {
  return std::unexpected<KindError>(KindError{kind, std::move(text)});
}

}  // namespace murmurpad
