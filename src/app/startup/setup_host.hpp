// AppHost: what start-up lends the other subsystems of the running application: the
// application's directories and the one way to send an event to the pages.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/host_dirs.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::app {

class AppHost final : public core::HostDirs, public telemetry::EventEmitter {
 public:
  AppHost();

  std::filesystem::path config_dir() const override;
  std::filesystem::path cache_dir() const override;
  std::filesystem::path log_dir() const override;
  std::filesystem::path data_dir() const override;

  // Sends the event to every window; nothing once the application is exiting.
  void emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  std::shared_ptr<const core::HostDirs> dirs_;
};

// The shell's host slot, filled once by the first step of start-up; the first host offered stays.
bool set_app_host(std::shared_ptr<AppHost> host);
// The host; stops the program with "host not set - ensure set_host() is called during app
// initialization" when start-up has not filled the slot.
std::shared_ptr<AppHost> app_host();

}  // namespace murmurpad::app
