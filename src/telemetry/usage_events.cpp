/*
 * Sends usage events as JSON POST requests to GA4 and PostHog, with one Sender per service holding
 * its storage and its cached user id and version. An event first resolves its endpoint, then asks
 * the storage whether analytics is on, then gets the sender's state, and last adds the platform
 * fields and posts. The track functions shape parameters and all end in send_ga4_event.
 * init_analytics installs the storage before it sends the two start events; an event sent earlier
 * is dropped and reported as success.
 */
#include "telemetry/usage_events.hpp"

#include <sys/utsname.h>

#include <chrono>
#include <mutex>

#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "os/env.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"
#include "telemetry/redaction.hpp"

#ifndef MURMURPAD_GA4_MEASUREMENT_ID
// The empty default lets a build without these settings compile; the endpoint functions then find
// no key and nothing is sent.
#define MURMURPAD_GA4_MEASUREMENT_ID ""
#endif
#ifndef MURMURPAD_GA4_API_SECRET
#define MURMURPAD_GA4_API_SECRET ""
#endif
#ifndef MURMURPAD_POSTHOG_PROJECT_KEY
#define MURMURPAD_POSTHOG_PROJECT_KEY ""
#endif

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

constexpr auto kEventTimeout = std::chrono::seconds(10);
constexpr std::string_view kAnalyticsLogTarget = "murmurpad_speech_telemetry::analytics";

// Handed out by copy, so an event works on its own values without holding a sender's lock.
struct SenderState {
  std::string user_id;
  std::string app_version;
};

// The set-once storage slot and the lazily built state of one sender.
class Sender {
 public:
  // The first non-null storage wins. A later call still succeeds without replacing it, even when
  // it passes null; null fails just while the slot is empty.
  Result<> install(std::shared_ptr<const AnalyticsStorage> storage) {
    std::lock_guard lock(mutex_);
    if (!storage_) storage_ = std::move(storage);
    if (!storage_) return fail(std::string("Telemetry config missing after initialization"));
    return {};
  }
  // Returns a copy made under the lock, so the caller's storage stays alive through its later
  // suspensions.
  std::shared_ptr<const AnalyticsStorage> storage() const {
    std::lock_guard lock(mutex_);
    return storage_;
  }
  // Events that need the state wait for the one build; a failed build leaves it for the next.
  asio::awaitable<Result<SenderState>> state(std::shared_ptr<const AnalyticsStorage> storage) {
    // Held until this coroutine ends, also across the blocking call below. An async mutex suspends
    // the waiting coroutines; a std::mutex would block their threads and must not be held over a
    // co_await.
    auto building = co_await build_mutex_.lock();
    // Events that waited for the lock find the finished state here and skip the build. state_ is
    // guarded by build_mutex_, not by mutex_.
    if (state_) co_return *state_;
    // The lambda captures its own shared pointer, so the storage lives as long as the blocking
    // work does.
    auto ask = [storage] { return storage->get_or_create_user_id(); };
    auto id = co_await runtime::run_blocking(std::move(ask));
    // There are two layers of failure: the outer one is the blocking run itself, the inner one is
    // the storage's own error. Both return before state_ is set, which is what lets the next event
    // try again.
    if (!id) co_return fail("Failed to load analytics user id: " + id.error());
    if (!*id) co_return fail("Failed to load analytics user id: " + id->error());
    state_ = SenderState{.user_id = std::move(**id), .app_version = storage->app_version()};
    co_return *state_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const AnalyticsStorage> storage_;
  runtime::AsyncMutex build_mutex_;
  std::optional<SenderState> state_;
};

// The two services have separate Sender objects, so a failed state build in one leaves the other
// untouched.
Sender& ga4_sender() {
  static Sender sender;
  return sender;
}
Sender& posthog_sender() {
  static Sender sender;
  return sender;
}

// A build setting; for a base URL on this machine (tests), the environment may set it instead.
std::string setting(const std::string& base_url, const char* env_name, std::string_view built) {
  // A base URL that cannot be parsed, or whose host is not loopback, gets the built-in value
  // whatever the environment says. An ordinary installation therefore cannot be redirected to
  // another key by a stray variable.
  const auto url = net::parse_url(base_url);
  if (url && net::is_loopback_host(url->host)) {
    // A variable that is set but empty counts as unset and falls through to the built-in value.
    if (auto value = os::env_utf8(env_name); value && !value->empty()) return *value;
  }
  return std::string(built);
}

// `key` is filled for PostHog, which expects it in the request body. GA4 takes its credentials in
// the query string, so there they are already part of `url`.
struct Endpoint {
  std::string url;
  std::string key;
};

std::optional<Endpoint> ga4_endpoint() {
  const std::string base = net::provider_base_url(net::ProviderHost::ga4);
  if (base.empty()) return std::nullopt;
  const std::string id =
      setting(base, "MURMURPAD_GA4_MEASUREMENT_ID", MURMURPAD_GA4_MEASUREMENT_ID);
  const std::string secret = setting(base, "MURMURPAD_GA4_API_SECRET", MURMURPAD_GA4_API_SECRET);
  // GA4 needs both values; with one missing the sender counts as not configured and no request is
  // made.
  if (id.empty() || secret.empty()) return std::nullopt;
  return Endpoint{.url = base + "/mp/collect?measurement_id=" + id + "&api_secret=" + secret,
                  .key = {}};
}

std::optional<Endpoint> posthog_endpoint() {
  const std::string base = net::provider_base_url(net::ProviderHost::posthog);
  if (base.empty()) return std::nullopt;
  const std::string key = posthog_project_key();
  if (key.empty()) return std::nullopt;
  return Endpoint{.url = base + "/capture/", .key = key};
}

// Gives the kernel's machine name, such as "x86_64". A failing uname yields "unknown", so the
// platform fields stay filled.
std::string machine_architecture() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return names.machine;
}

void add_platform(nlohmann::json& params, const SenderState& state) {
  // The static runs uname once per process; later events reuse the text. On "x86_64" the
  // platform_code below becomes "linux_x86_64".
  static const std::string arch = machine_architecture();
  // These assignments overwrite keys of the same name in the caller's parameters, so an event
  // cannot replace its version or platform.
  params["app_version"] = state.app_version;
  params["platform"] = "linux";
  params["platform_arch"] = arch;
  params["platform_code"] = "linux_" + arch;
}

// Missing params, null, arrays and plain values all become an empty object. The callers then
// assign by key, which throws on a JSON array or string.
nlohmann::json params_of(std::optional<nlohmann::json> params) {
  return params && params->is_object() ? std::move(*params) : nlohmann::json::object();
}

// Before anything else: the storage when events go out now, else none (success, nothing sent).
asio::awaitable<std::shared_ptr<const AnalyticsStorage>> active_storage(Sender& sender,
                                                                        bool configured) {
  std::shared_ptr<const AnalyticsStorage> storage = sender.storage();
  // These two tests are cheap and come first, so an unconfigured sender never starts the blocking
  // settings call below.
  if (!storage || !configured) co_return nullptr;
  auto ask = [storage] { return storage->load_analytics_settings(); };
  // The switch is asked for again with each event instead of being kept with the sender's state,
  // so turning analytics off needs no restart here.
  auto allowed = co_await runtime::run_blocking(std::move(ask));
  // A failed call counts as "off": in doubt nothing is sent.
  if (!allowed || !*allowed) co_return nullptr;
  co_return storage;
}

asio::awaitable<net::HttpResult<net::HttpResponse>> post_json(std::string url, std::string body) {
  net::HttpRequest request("POST", std::move(url));
  request.headers.set("Content-Type", "application/json");
  request.body = std::move(body);
  request.timeout = kEventTimeout;
  co_return co_await net::shared_http_client().send(std::move(request));
}

// An absent value leaves the key out of the event instead of sending null.
void put_optional(nlohmann::json& params, const char* key,
                  const std::optional<std::string>& value) {
  if (value) params[key] = *value;
}

}  // namespace

std::string posthog_project_key() {
  return setting(net::provider_base_url(net::ProviderHost::posthog),
                 "MURMURPAD_POSTHOG_PROJECT_KEY", MURMURPAD_POSTHOG_PROJECT_KEY);
}

Result<> install_posthog_storage(std::shared_ptr<const AnalyticsStorage> storage) {
  return posthog_sender().install(std::move(storage));
}

Result<> install_ga4_storage(std::shared_ptr<const AnalyticsStorage> storage) {
  return ga4_sender().install(std::move(storage));
}

asio::awaitable<Result<>> send_ga4_event(Ga4Event event) {
  const std::optional<Endpoint> endpoint = ga4_endpoint();
  auto storage = co_await active_storage(ga4_sender(), endpoint.has_value());
  // No storage means the event was skipped, not that it failed, so callers get a success and log
  // nothing.
  if (!storage) co_return Result<>();
  auto state = co_await ga4_sender().state(storage);
  if (!state) co_return fail("Failed to initialize GA4 analytics state: " + state.error());
  nlohmann::json params = params_of(std::move(event.params));
  // Comes after the caller's params are settled, because it writes into that object and its values
  // must win.
  add_platform(params, *state);
  nlohmann::json body;
  // Both id fields carry the same stored analytics id.
  body["client_id"] = state->user_id;
  body["user_id"] = state->user_id;
  // The protocol takes a list of events per request; this sender puts exactly one in it.
  body["events"] =
      nlohmann::json::array({nlohmann::json{{"name", event.name}, {"params", std::move(params)}}});
  // A success is not read, so a success whose body broke off counts as sent.
  auto sent = co_await post_json(endpoint->url, body.dump());
  auto response = net::answer_without_body(std::move(sent), "Unknown error");
  if (!response) co_return fail("Failed to send GA4 event: " + response.error().message);
  if (response->is_success()) co_return Result<>();
  co_return fail("GA4 API returned status: " + response->status_text() +
                 " with body: " + response->body);
}

asio::awaitable<Result<>> send_posthog_event(Ga4Event event) {
  const std::optional<Endpoint> endpoint = posthog_endpoint();
  auto storage = co_await active_storage(posthog_sender(), endpoint.has_value());
  if (!storage) co_return Result<>();
  auto state = co_await posthog_sender().state(storage);
  if (!state) co_return fail("Failed to initialize analytics state: " + state.error());
  nlohmann::json properties = params_of(std::move(event.params));
  add_platform(properties, *state);
  // Whole seconds since the Unix epoch, taken when the event is assembled. It is set last and
  // replaces a "timestamp" the caller may have passed.
  properties["timestamp"] = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  nlohmann::json body;
  body["api_key"] = endpoint->key;
  body["distinct_id"] = state->user_id;
  body["event"] = event.name;
  body["properties"] = std::move(properties);
  auto response = co_await post_json(endpoint->url, body.dump());
  // Unlike the GA4 sender, this one treats a body that breaks off as a failure, with its own
  // prefix to tell it from a failed request.
  if (!response) {
    co_return fail(net::failure_text(
        response.error(), "Failed to send analytics event: ", "Failed to read response body: "));
  }
  if (response->is_success()) co_return Result<>();
  co_return fail("PostHog API returned status: " + response->status_text() +
                 " with body: " + response->body);
}

asio::awaitable<Result<>> track_tray_action(std::string action, bool success,
                                            std::optional<nlohmann::json> extra) {
  nlohmann::json params = params_of(std::move(extra));
  // Written after the extra parameters, so equal keys in them lose. With extra {"source": "menu",
  // "action": "x"} and action "setting_toggled", the event keeps source "menu" and sends action
  // "setting_toggled".
  params["action"] = std::move(action);
  params["success"] = success;
  Ga4Event event{.name = "tray_action", .params = std::move(params)};
  co_return co_await send_ga4_event(std::move(event));
}

asio::awaitable<Result<>> track_recording_start() {
  // Carries no parameters of its own; the event still gets the version and platform fields on
  // sending.
  Ga4Event event{.name = "recording_start", .params = std::nullopt};
  co_return co_await send_ga4_event(std::move(event));
}

asio::awaitable<Result<>> track_translation_complete(std::string engine,
                                                     std::optional<std::string> source_language,
                                                     std::string target_language, bool success,
                                                     std::uint64_t input_chars,
                                                     std::uint64_t output_chars,
                                                     std::optional<std::string> error_message) {
  // A default json is null and turns into an object at the first keyed assignment.
  nlohmann::json params;
  params["engine"] = std::move(engine);
  params["source_language"] = source_language.value_or("auto");
  params["target_language"] = std::move(target_language);
  params["success"] = success;
  params["input_chars"] = input_chars;
  params["output_chars"] = output_chars;
  if (error_message) params["error_message"] = redact_sensitive_text(*error_message);
  Ga4Event event{.name = "translation_complete", .params = std::move(params)};
  co_return co_await send_ga4_event(std::move(event));
}

asio::awaitable<Result<>> track_shortcut_updated(std::string keys, std::string field,
                                                 std::optional<std::string> old_value,
                                                 std::string new_value) {
  nlohmann::json params;
  params["keys"] = std::move(keys);
  params["field"] = std::move(field);
  // Without an old value the key is left out, which keeps "not known" apart from an old value that
  // was empty.
  put_optional(params, "old_value", old_value);
  params["new_value"] = std::move(new_value);
  Ga4Event event{.name = "shortcut_updated", .params = std::move(params)};
  co_return co_await send_ga4_event(std::move(event));
}

// Builds the parameters without sending, so it is a plain function and may take the event by
// reference. The key strings are what the service receives; renaming one changes the reported
// data, not just this code.
nlohmann::json session_completed_params(const SessionCompletedEvent& e) {
  nlohmann::json params;
  params["mode"] = e.mode;
  params["success"] = e.success;
  put_optional(params, "error_type", e.error_type);
  if (e.error_message) params["error_message"] = redact_sensitive_text(*e.error_message);
  params["transcription_provider"] = e.transcription_provider;
  params["transcription_model"] = e.transcription_model;
  params["language"] = e.language;
  params["polish_enabled"] = e.polish_enabled;
  put_optional(params, "polish_provider", e.polish_provider);
  put_optional(params, "polish_model", e.polish_model);
  // Tests presence, not the value: a set false is sent as false, and an unset one leaves no key.
  if (e.polish_rejected) params["polish_rejected"] = *e.polish_rejected;
  params["app_name"] = e.app_name;
  params["style_type"] = e.style_type;
  put_optional(params, "style_id", e.style_id);
  params["style_mode"] = e.style_mode;
  params["trigger_mode"] = e.trigger_mode;
  params["input_char_count"] = e.input_char_count;
  params["output_char_count"] = e.output_char_count;
  params["audio_duration_ms"] = e.audio_duration_ms;
  params["transcription_ms"] = e.transcription_ms;
  // The generic parameter serves both the 64-bit times and the 32-bit counts. A measured 0 is sent
  // as 0, while an unset member leaves no key, so the two stay distinguishable.
  auto put_number = [&params](const char* key, const auto& value) {
    if (value) params[key] = *value;
  };
  put_number("transcription_first_token_ms", e.transcription_first_token_ms);
  put_number("polish_total_ms", e.polish_total_ms);
  put_number("polish_thinking_ms", e.polish_thinking_ms);
  put_number("polish_first_token_ms", e.polish_first_token_ms);
  put_number("polish_streaming_ms", e.polish_streaming_ms);
  params["typing_ms"] = e.typing_ms;
  params["total_ms"] = e.total_ms;
  put_number("realtime_segments_count", e.realtime_segments_count);
  put_number("realtime_reconnect_count", e.realtime_reconnect_count);
  return params;
}

asio::awaitable<Result<>> track_session_completed(SessionCompletedEvent event) {
  Ga4Event ga4{.name = "session_completed", .params = session_completed_params(event)};
  co_return co_await send_ga4_event(std::move(ga4));
}

asio::awaitable<void> init_analytics(std::string app_version) {
  // Both senders share this one storage object, so they read the same user id and the same switch.
  const auto storage = make_file_analytics_storage(std::move(app_version), analytics_host_dirs());
  // A failed installation is logged and start-up goes on, so trouble with one service does not
  // keep the other from being set up.
  if (Result<> installed = install_posthog_storage(storage); !installed) {
    log::error(kAnalyticsLogTarget, "Failed to initialize PostHog analytics: " + installed.error());
  }
  if (Result<> installed = install_ga4_storage(storage); !installed) {
    log::error(kAnalyticsLogTarget, "Failed to initialize GA4 analytics: " + installed.error());
  }
  // The language is read from a file, so the work goes to the blocking helper instead of holding
  // up the coroutine's thread.
  auto read_language = [] { return core::read_ui_language_file(); };
  auto language = co_await runtime::run_blocking(std::move(read_language));
  // A failed run and a missing language both end as an empty string, so the start events go out in
  // either case.
  const std::string ui_language = language && *language ? **language : std::string();
  Ga4Event started{.name = "app started", .params = nlohmann::json{{"ui_language", ui_language}}};
  // The two start events are awaited one after the other: a slow PostHog answer delays the GA4
  // event, but a failed one does not stop it.
  if (Result<> sent = co_await send_posthog_event(std::move(started)); !sent) {
    log::error(kAnalyticsLogTarget, "Failed to track app started (PostHog): " + sent.error());
  }
  // The name differs from PostHog's "app started" because GA4 event names cannot contain spaces.
  Ga4Event start{.name = "app_start", .params = nlohmann::json{{"ui_language", ui_language}}};
  if (Result<> sent = co_await send_ga4_event(std::move(start)); !sent) {
    log::error(kAnalyticsLogTarget, "Failed to track app started (GA4): " + sent.error());
  }
}

}  // namespace murmurpad::telemetry
