/*
 * Checks whether an account may open the realtime recognition WebSocket. The credentials come from
 * the command's arguments or, when both are absent, from the key stored in the application state,
 * which set_probe_app_state must have supplied beforehand. The endpoint and resource id can be
 * overridden by environment variables; the URL and header values are checked before a connection
 * is tried. An upgraded connection or an HTTP rejection gives a result object, while failures
 * without an HTTP response give a command error. The shared application state is guarded by a
 * mutex.
 */
#include "system/realtime_probe.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "core/volcano_credentials.hpp"
#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "net/websocket_client.hpp"
#include "providers/provider_api_key.hpp"
#include "sessions/trace_context.hpp"
#include "system/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::string_view kRealtimePath = "/api/v3/sauc/bigmodel_async";
constexpr std::string_view kDefaultResourceId = "volc.bigasr.sauc.duration";

// Empty until set_probe_app_state runs. The function hands out a bare reference, so the caller
// must hold probe_state_mutex while it reads or writes through it.
std::optional<core::AppState>& probe_state() {
  static std::optional<core::AppState> state;
  return state;
}

std::mutex& probe_state_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A set, valid Unicode variable; nullopt otherwise.
std::optional<std::string> env_text(const char* name) {
  // The pointer belongs to the environment, so the text is copied out. A variable set to nothing
  // gives an empty string and not nullopt, so a caller's value_or applies only to unset or
  // malformed values.
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The speech host's realtime endpoint, over wss.
std::string default_endpoint() {
  const std::string base = net::provider_base_url(net::ProviderHost::volcanoengine);
  const std::optional<net::UrlParts> parts = net::parse_url(base);
  // If the configured base cannot be parsed, the built-in host is used, so there is an endpoint in
  // every case.
  if (!parts) return "wss://openspeech.bytedance.com" + std::string(kRealtimePath);
  const std::string port = parts->port ? ":" + std::to_string(*parts->port) : "";
  // Only a plain http base leads to ws; every other scheme gives wss. Host and port are kept and
  // the base's own path is dropped: http on localhost with port 9000 becomes ws on localhost:9000,
  // followed by the realtime path.
  const std::string scheme = parts->scheme == "http" ? "ws://" : "wss://";
  return scheme + parts->host + port + std::string(kRealtimePath);
}

struct Credentials {
  std::string app_id;
  std::string token;
};

// A value of blanks counts as not given, so a page that sends two blank fields gets the stored
// credentials tested.
std::optional<std::string> given(const commands::CommandArgs& args, std::string_view key) {
  std::optional<std::string> value = args.optional<std::string>(key);
  if (!value) return std::nullopt;
  std::string trimmed(unicode::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<Credentials> stored_credentials() {
  // The state is copied under the lock and used after its release, so resolving the key does not
  // hold up set_probe_app_state.
  std::optional<core::AppState> state;
  {
    std::lock_guard lock(probe_state_mutex());
    state = probe_state();
  }
  if (!state) return fail("Unable to load VolcanoEngine credentials: application state is not ready");
  Result<std::string> key = providers::resolve_provider_api_key(*state, core::ApiProvider::VolcanoEngine);
  if (!key) return fail("Unable to load VolcanoEngine credentials: " + key.error());
  Result<core::VolcanoEngineCredentials> parsed = core::parse_volcano_engine_credentials(*key);
  if (!parsed) {
    return fail("Invalid VolcanoEngine credentials format: " + parsed.error() +
                ". Please ensure correct JSON format.");
  }
  return Credentials{.app_id = parsed->app_id, .token = parsed->token};
}

// Takes both values from the page or both from the store. One alone is an error and is not
// completed from the store, so an App ID of one account is not paired with the stored token of
// another.
Result<Credentials> probe_credentials(const commands::CommandArgs& args) {
  const std::optional<std::string> app_id = given(args, "appId");
  const std::optional<std::string> token = given(args, "token");
  Credentials credentials;
  if (!app_id && !token) {
    Result<Credentials> stored = stored_credentials();
    // The page's values were trimmed by given(); the stored ones are trimmed here, so both sources
    // reach the headers in the same form.
    if (!stored) return stored;
    credentials = Credentials{.app_id = std::string(unicode::trim(stored->app_id)),
                              .token = std::string(unicode::trim(stored->token))};
  } else if (!app_id) {
    return fail("App ID missing while testing VolcanoEngine realtime permission");
  } else if (!token) {
    return fail("Access Token missing while testing VolcanoEngine realtime permission");
  } else {
    credentials = Credentials{.app_id = *app_id, .token = *token};
  }
  // Only stored credentials can fail this test, since given() does not return an empty text.
  if (credentials.app_id.empty() || credentials.token.empty()) {
    return fail(
        "VolcanoEngine credentials are incomplete. Please provide both App ID and Access Token.");
  }
  return credentials;
}

// Header values may hold visible ASCII, blanks and bytes of UTF-8 text, never control bytes.
Result<> valid_header_value(std::string_view value) {
  for (const char c : value) {
    // Plain char may be signed, and bytes of UTF-8 text would then be negative and fall below
    // 0x20. The byte 0xE4 is 228 as unsigned but -28 as signed, and would be refused.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      return fail("failed to parse header value");
    }
  }
  return {};
}

// Only status 403 sets permission_denied; a 401, for instance, gives ok false and
// permission_denied false, with the status there to tell them apart. The message key stays, as
// null, when there is no text.
nlohmann::ordered_json probe_result(bool ok, int status, std::optional<std::string> message) {
  nlohmann::ordered_json result;
  result["ok"] = ok;
  result["permission_denied"] = status == 403;
  result["http_status"] = status;
  result["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
  return result;
}

// A rejection by the server is a successful command whose result has ok false. Error answers are
// for unusable credentials, a bad URL or header value, and connections that got no HTTP response.
boost::asio::awaitable<CommandAnswer> probe_volcanoengine_realtime_permission(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  Result<Credentials> credentials = probe_credentials(call.args);
  if (!credentials) co_return commands::error_answer(credentials.error());
  const std::string fallback = default_endpoint();
  // An unset or blank variable normalises to the fallback, so the override needs no separate test.
  const std::string url =
      normalize_volcano_ws_url(env_text("VOLCANO_ENGINE_RT_WS_URL").value_or(""), fallback);
  const std::string resource_id(unicode::trim(
      env_text("VOLCANO_ENGINE_RT_RESOURCE_ID").value_or(std::string(kDefaultResourceId))));
  const std::string connect_id = sessions::new_uuid_text();
  log::info(kDiagnosticCommandsTarget,
            "[VOLCENG CHECK] Probing realtime permission (resource_id='" + resource_id + "')", {},
            span);

  // Normalising settles only the prefix, so the whole URL is parsed here before it is used.
  const std::optional<net::UrlParts> parts = net::parse_url(url);
  if (!parts || (parts->scheme != "ws" && parts->scheme != "wss")) {
    co_return commands::error_answer("Failed to build VolcanoEngine realtime request: " + url +
                                     " is no WebSocket URL");
  }
  // Each header carries its own error prefix, so a refused value is reported by the header's name
  // and is not itself repeated in the answer.
  struct Header {
    const char* name;
    std::string value;
    const char* error;
  };
  const Header headers[] = {
      {"X-Api-App-Key", credentials->app_id, "Invalid VolcanoEngine App ID header: "},
      {"X-Api-Access-Key", credentials->token, "Invalid VolcanoEngine Access Token header: "},
      {"X-Api-Resource-Id", resource_id, "Invalid VolcanoEngine resource id header: "},
      {"X-Api-Connect-Id", connect_id, "Invalid VolcanoEngine connect id header: "},
  };
  net::HttpHeaders request_headers;
  for (const Header& header : headers) {
    if (Result<> valid = valid_header_value(header.value); !valid) {
      co_return commands::error_answer(header.error + valid.error());
    }
    request_headers.add(header.name, header.value);
  }

  // The client bounds the connection, TLS and the upgrade to 30 seconds together, and refuses
  // ws:// to another host than this machine before any lookup.
  auto connection = co_await net::WebSocketConnection::connect(url, std::move(request_headers));
  // A connection object means the upgrade went through, which in the WebSocket handshake is status
  // 101; that is why the number is written out here.
  if (connection) {
    log::info(kDiagnosticCommandsTarget, "[VOLCENG CHECK] ✅ Probe succeeded (HTTP 101)", {}, span);
    (void)co_await connection->close_without_code();
    co_return commands::value_answer(probe_result(true, 101, std::nullopt));
  }
  // A response in the error means that the server answered but did not upgrade; its status and
  // body then become the result.
  if (const auto& response = connection.error().response) {
    log::warn(kDiagnosticCommandsTarget,
              "[VOLCENG CHECK] ❌ Probe rejected with HTTP " + std::to_string(response->status), {},
              span);
    // JSON strings must be valid Unicode, so the server's text is passed on only if it is valid
    // UTF-8 and not blank; otherwise a message with the status takes its place.
    const std::string_view body = unicode::trim(response->body);
    std::string message = !body.empty() && unicode::is_valid_utf8(body)
                              ? std::string(body)
                              : "Realtime websocket handshake failed with HTTP " +
                                    std::to_string(response->status);
    co_return commands::value_answer(probe_result(false, response->status, std::move(message)));
  }
  log::error(kDiagnosticCommandsTarget,
             "[VOLCENG CHECK] ❌ Probe failed to connect: " + connection.error().message, {}, span);
  co_return commands::error_answer("Failed to connect to VolcanoEngine realtime websocket: " +
                                   connection.error().message);
}

}  // namespace

std::string normalize_volcano_ws_url(std::string_view text, std::string_view fallback) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(fallback);
  if (trimmed.starts_with("wss://") || trimmed.starts_with("ws://")) return std::string(trimmed);
  if (trimmed.starts_with("https://")) return "wss://" + std::string(trimmed.substr(8));
  if (trimmed.starts_with("http://")) return "ws://" + std::string(trimmed.substr(7));
  std::string_view rest = trimmed;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return "wss://" + std::string(rest);
}

// A second call replaces the state. A probe already past its copy in stored_credentials goes on
// with the earlier one.
void set_probe_app_state(core::AppState state) {
  std::lock_guard lock(probe_state_mutex());
  probe_state() = std::move(state);
}

void register_realtime_probe() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "probe_volcanoengine_realtime_permission",
       .async_body = &probe_volcanoengine_realtime_permission},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system
