/*
 * Lets the speech services call functions that other subsystems register. Each setter passes its
 * function to a set-once slot and returns whether it was taken. The calling functions look the
 * slot up every time and tolerate both an unfilled slot and an empty std::function. The clock
 * works differently: it is an atomic pointer that can be replaced repeatedly.
 */
#include "providers/service_hooks.hpp"

#include <atomic>

#include "runtime/set_once.hpp"

namespace murmurpad::providers {

namespace {

runtime::SetOnce<UsageEventSender> usage_event_sender;
runtime::SetOnce<TrayTranscribingIndicator> tray_indicator;
runtime::SetOnce<std::function<bool()>> registered_check;
std::atomic<runtime::Clock*> chosen_clock{nullptr};

}  // namespace

bool set_usage_event_sender(UsageEventSender sender) {
  return usage_event_sender.set(std::move(sender));
}

bool set_tray_transcribing_indicator(TrayTranscribingIndicator indicator) {
  return tray_indicator.set(std::move(indicator));
}

bool set_app_registered_check(std::function<bool()> check) {
  return registered_check.set(std::move(check));
}

// Name and parameters are taken by value so that the coroutine frame owns them until they are
// moved into the sender.
boost::asio::awaitable<void> send_usage_event(std::string name, nlohmann::ordered_json params) {
  const UsageEventSender* sender = usage_event_sender.get();
  if (sender == nullptr || !*sender) co_return;
  co_await (*sender)(std::move(name), std::move(params));
}

void start_tray_transcribing_indicator() {
  const TrayTranscribingIndicator* indicator = tray_indicator.get();
  // Start and stop are checked separately, so an indicator may supply just one of them.
  if (indicator != nullptr && indicator->start) indicator->start();
}

void stop_tray_transcribing_indicator() {
  const TrayTranscribingIndicator* indicator = tray_indicator.get();
  if (indicator != nullptr && indicator->stop) indicator->stop();
}

bool app_registered() {
  const auto* check = registered_check.get();
  return check != nullptr && *check && (*check)();
}

void set_services_clock(runtime::Clock& clock) {
  chosen_clock.store(&clock);
}

runtime::Clock& services_clock() {
  runtime::Clock* clock = chosen_clock.load();
  return clock != nullptr ? *clock : runtime::real_clock();
}

}  // namespace murmurpad::providers
