// What is running and what the user works in: the version, the build's diagnostics text for
// support requests, and the foreground window with the title of its focused input field.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "crash/crash_build_info.hpp"
#include "runtime/result.hpp"

namespace murmurpad::system {

struct ForegroundWindow {
  std::string app_name;
  std::string title;
  std::optional<std::string> input_title;
  std::string process_path;
  std::uint32_t process_id = 0;
  std::string window_id;
};

// The six lines of the diagnostics text, joined by line feeds.
std::string diagnostics_text(const crash::BuildInfo& build);

// The active window's process's topmost window of at least 50 by 50 pixels, with the focused
// field's title when it is an editable, non-secret field with a title. Fails with "Failed to get
// active window".
Result<ForegroundWindow> get_foreground_window();

nlohmann::ordered_json foreground_window_json(const ForegroundWindow& window);

void register_diagnostic_commands(const crash::BuildInfo& build);

}  // namespace murmurpad::system
