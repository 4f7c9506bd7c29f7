#include "commands/command_bodies.hpp"

#include <array>

#include "commands/system_commands.hpp"

namespace murmurpad::commands {
namespace {

constexpr std::array kBodies = std::to_array<NamedBody>({
    {"get_platform", &get_platform},
    {"get_text_scale_factor", &get_text_scale_factor},
    {"is_debug_build", &is_debug_build},
    {"open_windows_tray_settings", &open_windows_tray_settings},
});

}  // namespace

std::span<const NamedBody> command_bodies() {
  return kBodies;
}

CommandBody find_body(std::string_view name) {
  for (const NamedBody& entry : kBodies) {
    if (entry.name == name) return entry.body;
  }
  return nullptr;
}

}  // namespace murmurpad::commands
