// The few things the speech services need from subsystems that are built above them (the
// transcription pipeline, the tray, telemetry, start-up). Each is a process-wide slot filled once
// by its owner at start-up; until then the services behave as if nobody listens: no usage event
// goes out, the tray is not touched and no application is registered.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/clock.hpp"

namespace murmurpad::providers {

// Sends one usage event (name and ordered parameters) and completes when it was sent or failed;
// its outcome is not looked at.
using UsageEventSender =
    std::function<boost::asio::awaitable<void>(std::string name, nlohmann::ordered_json params)>;

struct TrayTranscribingIndicator {
  std::function<void()> start;
  std::function<void()> stop;
};

// False when the slot was filled already.
bool set_usage_event_sender(UsageEventSender sender);
bool set_tray_transcribing_indicator(TrayTranscribingIndicator indicator);
// True once start-up has registered the running application.
bool set_app_registered_check(std::function<bool()> check);

boost::asio::awaitable<void> send_usage_event(std::string name, nlohmann::ordered_json params);
void start_tray_transcribing_indicator();
void stop_tray_transcribing_indicator();
bool app_registered();

// The clock of the services' waits and time measurements; the real clock unless a test chose
// another. The chosen clock must outlive every service call.
void set_services_clock(runtime::Clock& clock);
runtime::Clock& services_clock();

}  // namespace murmurpad::providers
