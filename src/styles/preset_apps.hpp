// Well-known applications of the personal, work, coding and email types, by name and aliases;
// matched against the installed applications for the style editor.
#pragma once

#include <string>
#include <vector>

namespace murmurpad::styles {

struct PresetApp {
  std::string name;
  std::vector<std::string> aliases;

  bool operator==(const PresetApp&) const = default;
};

// Each call builds a new list with the same content.
std::vector<PresetApp> preset_chat_apps();
std::vector<PresetApp> preset_work_apps();
std::vector<PresetApp> preset_code_apps();
std::vector<PresetApp> preset_mail_apps();

}  // namespace murmurpad::styles
