// The window the user dictates into, read once per dictation when its transcript comes back: the
// style match, the polishing request's window context and the history record all take this one
// read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::pipeline {

struct FrontWindow {
  std::string app_name;      // the window's application class, empty when unknown
  std::string title;         // the window title, empty when unknown
  std::string process_path;  // the owning process's executable, empty when unknown
  std::string window_id;     // the window's id in decimal
  // The focused editable, non-secret element's title, when it has one.
  std::optional<std::string> focused_title;
  int process_id = 0;

  bool operator==(const FrontWindow&) const = default;
};

// The window, or why it could not be read ("Failed to get active window").
using FrontWindowRead = Result<FrontWindow>;

// Why a window was not read where nothing can read it (bare tests, the headless driver).
inline constexpr std::string_view kNoFrontWindowLookup = "No front window lookup";

}  // namespace murmurpad::pipeline
