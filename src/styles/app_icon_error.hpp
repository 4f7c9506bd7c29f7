// The error of the installed-application and icon operations; the commands show its display text.
#pragma once

#include <expected>
#include <string>

namespace murmurpad::styles {

struct AppIconError {
  enum class Kind { Io, Image, AppNotFound, IconExtraction, Json };

  Kind kind = Kind::Io;
  std::string text;

  static AppIconError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static AppIconError app_not_found(std::string id) { return {Kind::AppNotFound, std::move(id)}; }
  static AppIconError icon_extraction(std::string text) {
    return {Kind::IconExtraction, std::move(text)};
  }
  static AppIconError json(std::string text) { return {Kind::Json, std::move(text)}; }

  // "IO error: …", "Image processing error: …", "Application not found: …",
  // "Icon extraction failed: …", "JSON error: …".
  std::string display() const;

  bool operator==(const AppIconError&) const = default;
};

template <class T = void>
using AppIconResult = std::expected<T, AppIconError>;

}  // namespace murmurpad::styles
