// The notice for a recording that held only silence: the main window is asked to show a
// notification in the interface language (without a main window, only a log line), and the
// status item's tooltip is refreshed at once and three seconds later.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "runtime/clock.hpp"
#include "tray/tray_state.hpp"

namespace murmurpad::tray {

struct InvalidAudioNotice {
  std::function<bool()> main_window_exists;
  // Emits "show-notification" through the main window; failures are the caller's to drop.
  std::function<void(const nlohmann::ordered_json& payload)> show_notification;
  std::shared_ptr<TrayInstance> tray;  // the speech instance
  runtime::Clock* clock = nullptr;
  asio::any_io_executor executor;
};

inline constexpr auto kTooltipRefreshDelay = std::chrono::seconds(3);

void notify_invalid_audio(const InvalidAudioNotice& notice);

}  // namespace murmurpad::tray
