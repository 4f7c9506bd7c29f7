/*
 * Connects the recording code's UsageEvents interface to the telemetry senders. The two event
 * methods pack a name and parameters into an event, while the start method calls its sender
 * directly; all of them await the sender and discard its result. The class holds no state.
 */
#include "sessions/telemetry_usage.hpp"

#include "telemetry/usage_events.hpp"

namespace murmurpad::sessions {
namespace {

class TelemetryUsage final : public UsageEvents {
 public:
  asio::awaitable<void> send_ga4_event(std::string name,
                                       std::map<std::string, std::string> params) override {
    telemetry::Ga4Event event;
    event.name = std::move(name);
    event.params = nlohmann::json(params);
    (void)co_await telemetry::send_ga4_event(std::move(event));
  }
  asio::awaitable<void> send_posthog_event(std::string name,
                                           nlohmann::ordered_json properties) override {
    telemetry::Ga4Event event;
    event.name = std::move(name);
    // Dumping and parsing again turns the ordered JSON into the plain JSON type, which sorts keys.
    event.params = nlohmann::json::parse(properties.dump());
    (void)co_await telemetry::send_posthog_event(std::move(event));
  }
  asio::awaitable<void> track_recording_start() override {
    (void)co_await telemetry::track_recording_start();
  }
};

}  // namespace

std::shared_ptr<UsageEvents> make_telemetry_usage() {
  return std::make_shared<TelemetryUsage>();
}

}  // namespace murmurpad::sessions
