// The configuration commands in the test's own process, over stand-ins of the desktop (tray,
// capture stream, device monitor, launch at login) whose calls the test reads back.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "config/config_services.hpp"

namespace murmurpad::testing {

struct StandInDesktop {
  // The capture stream's opening waits until the gate opens.
  std::atomic<bool> open_gate{true};
  std::atomic<bool> stream_open{false};
  std::atomic<bool> capturing{false};
  std::atomic<int> opens{0};
  std::atomic<int> releases{0};
  std::atomic<bool> monitor_running{false};
  std::atomic<int> monitor_starts{0};
  std::atomic<int> menu_updates{0};
  std::atomic<bool> auto_gain{false};
  // Launch at login: what the desktop reports, and whether a switch takes effect.
  std::atomic<bool> login_enabled{false};
  std::atomic<bool> switches_take_effect{true};
  std::atomic<bool> query_fails{false};
};

// Registers the commands once for this process over `desktop`, which must outlive the test.
void register_with_stand_ins(StandInDesktop& desktop);

// Runs one command and answers {"ok": value} or {"err": text}.
nlohmann::json invoke(std::string name, nlohmann::json args = nlohmann::json::object());

}  // namespace murmurpad::testing
