// What the harness checks of one reader: an input either is refused with a message, or reads as a
// value whose written text reads back equal and writes again byte for byte the same. Sanitizer
// reports are caught by the build itself.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::fuzz {

// A finding's message, or nothing when the input passed.
using Check = std::function<std::optional<std::string>(std::string_view input)>;

struct Reader {
  std::string name;
  Check check;
  std::vector<std::string> seeds;  // texts that read, and golden files (source-relative paths)
};

template <class T>
Check round_trip(std::function<Result<T>(std::string_view)> read,
                 std::function<std::string(const T&)> write) {
  return [read = std::move(read), write = std::move(write)](std::string_view input)
             -> std::optional<std::string> {
    Result<T> first = read(input);
    if (!first) return std::nullopt;
    const std::string written = write(*first);
    Result<T> second = read(written);
    if (!second) return "the written text does not read back: " + second.error() + "\n" + written;
    if constexpr (std::equality_comparable<T>) {
      if (!(*second == *first)) return "the written text reads back as another value\n" + written;
    }
    const std::string again = write(*second);
    if (again != written) return "the second write differs\n" + written + "\n----\n" + again;
    return std::nullopt;
  };
}

// For a reader of files the application never writes (a downloaded manifest): any input is
// either refused or read; only sanitizer reports count.
template <class T>
Check read_only(std::function<Result<T>(std::string_view)> read) {
  return [read = std::move(read)](std::string_view input) -> std::optional<std::string> {
    (void)read(input);
    return std::nullopt;
  };
}

// Where the readers' scratch folder is made (before its first use); it is removed at exit.
void set_scratch_parent(std::filesystem::path dir);

// Every reader the harness knows, one registration each (readers.cpp).
std::vector<Reader> all_readers();

}  // namespace murmurpad::fuzz
