// Where a Volcano Engine realtime session connects and how it introduces itself: the endpoint
// (VOLCANO_ENGINE_RT_WS_URL overrides it), the resource id (VOLCANO_ENGINE_RT_RESOURCE_ID or the
// model), a fresh connect id, the four X-Api-* upgrade headers, and the initialisation request.
#pragma once

#include <string>
#include <string_view>

#include "net/http_headers.hpp"
#include "realtime/session_config.hpp"
#include "runtime/result.hpp"

namespace murmurpad::realtime {

inline constexpr std::string_view kVolcanoEndpointPath = "/api/v3/sauc/bigmodel_async";

// The built-in endpoint: the Volcano Engine speech host's WebSocket form and the path above.
std::string default_volcano_ws_url();

// Trimmed; empty gives the built-in endpoint; ws:// and wss:// stay; https:// and http:// become
// wss:// and ws://; anything else loses its leading "/" and gets wss://.
std::string normalize_volcano_ws_url(std::string_view url);

// The session's endpoint: the environment's when set (valid UTF-8), normalised.
std::string volcano_ws_url();
// The environment's resource id when set (valid UTF-8, even empty), else by model.
std::string volcano_resource_id(std::string_view model);

struct VolcanoConnection {
  std::string url;
  std::string resource_id;
  std::string connect_id;
};

// X-Api-App-Key, X-Api-Access-Key, X-Api-Resource-Id and X-Api-Connect-Id, in that order, values
// trimmed; the first invalid value fails with its header's text.
Result<net::HttpHeaders> volcano_request_headers(std::string_view app_id,
                                                 std::string_view access_token,
                                                 const VolcanoConnection& connection);

// True for the credential headers, whose values the logs mask.
bool is_masked_volcano_header(std::string_view lower_case_name);
// The value as a log line shows it: the app id's first 4 characters and "***...", the access
// token never ("***"); other headers in full.
std::string volcano_header_for_log(std::string_view lower_case_name, std::string_view value);
// The app id as log lines show it.
std::string masked_volcano_app_id(std::string_view app_id);

// The compact initialisation JSON (keys sorted): user, audio and request.
Result<std::string> build_volcano_init_request(const RealtimeSessionConfig& config,
                                               std::string_view app_id);

}  // namespace murmurpad::realtime
