// Anonymous usage events: one HTTPS request per event to the GA4 Measurement Protocol and, for a
// few events, to PostHog; fire and forget (10-second limit, no retry, no queue).
//
// Each sender sends nothing, and answers success, until start-up installs the storage; while the
// build (or, for tests, the environment next to a loopback base URL) leaves its endpoint or keys
// empty; and while the storage's switch is off. Its first event that passes builds its state
// (the user id, the version), which then stays for the process.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "telemetry/analytics_storage.hpp"

namespace murmurpad::telemetry {

namespace asio = boost::asio;

// An event for either sender; absent params mean none of the caller's own.
struct Ga4Event {
  std::string name;
  std::optional<nlohmann::json> params;
};

// Set once per process; a later installation is ignored. Failure: "Telemetry config missing
// after initialization" when the slot is still empty afterwards.
Result<> install_posthog_storage(std::shared_ptr<const AnalyticsStorage> storage);
Result<> install_ga4_storage(std::shared_ptr<const AnalyticsStorage> storage);

// Failures: "Failed to initialize GA4 analytics state: Failed to load analytics user id: ...",
// "Failed to send GA4 event: <transport error>", "GA4 API returned status: <code reason> with
// body: <body>".
asio::awaitable<Result<>> send_ga4_event(Ga4Event event);
// Failures: "Failed to initialize analytics state: ...", "Failed to send analytics event: ...",
// "PostHog API returned status: <code reason> with body: <body>".
asio::awaitable<Result<>> send_posthog_event(Ga4Event event);

// The PostHog project key, shared by this sender and the pages' browser client: the build
// setting, or for a PostHog base URL on this machine (tests) the environment's
// MURMURPAD_POSTHOG_PROJECT_KEY. Empty when there is none.
std::string posthog_project_key();

// "tray_action" with the extra parameters, then "action" and "success".
asio::awaitable<Result<>> track_tray_action(std::string action, bool success,
                                            std::optional<nlohmann::json> extra = std::nullopt);

asio::awaitable<Result<>> track_recording_start();

// "translation_complete"; the error text is redacted, a missing source language is "auto".
asio::awaitable<Result<>> track_translation_complete(std::string engine,
                                                     std::optional<std::string> source_language,
                                                     std::string target_language, bool success,
                                                     std::uint64_t input_chars,
                                                     std::uint64_t output_chars,
                                                     std::optional<std::string> error_message);

asio::awaitable<Result<>> track_shortcut_updated(std::string keys, std::string field,
                                                 std::optional<std::string> old_value,
                                                 std::string new_value);

// One finished dictation result; optional members are sent only when set.
struct SessionCompletedEvent {
  std::string mode;
  bool success = false;
  std::optional<std::string> error_type;
  std::optional<std::string> error_message;  // redacted before sending
  std::string transcription_provider;
  std::string transcription_model;
  std::string language;
  bool polish_enabled = false;
  std::optional<std::string> polish_provider;
  std::optional<std::string> polish_model;
  std::optional<bool> polish_rejected;
  std::string app_name;
  std::string style_type;
  std::optional<std::string> style_id;
  std::string style_mode;
  std::string trigger_mode;
  std::uint64_t input_char_count = 0;
  std::uint64_t output_char_count = 0;
  std::uint64_t audio_duration_ms = 0;
  std::uint64_t transcription_ms = 0;
  std::optional<std::uint64_t> transcription_first_token_ms;
  std::optional<std::uint64_t> polish_total_ms;
  std::optional<std::uint64_t> polish_thinking_ms;
  std::optional<std::uint64_t> polish_first_token_ms;
  std::optional<std::uint64_t> polish_streaming_ms;
  std::uint64_t typing_ms = 0;
  std::uint64_t total_ms = 0;
  std::optional<std::uint32_t> realtime_segments_count;
  std::optional<std::uint32_t> realtime_reconnect_count;
};
nlohmann::json session_completed_params(const SessionCompletedEvent& event);
asio::awaitable<Result<>> track_session_completed(SessionCompletedEvent event);

}  // namespace murmurpad::telemetry

namespace murmurpad::telemetry {

// Start-up: one file storage installed into the PostHog and then the GA4 sender, then "app
// started" and "app_start" with the stored interface language. Failures are logged. Every event
// names `app_version`, the package version the pages are told (`get_app_version`).
asio::awaitable<void> init_analytics(std::string app_version);

}  // namespace murmurpad::telemetry
