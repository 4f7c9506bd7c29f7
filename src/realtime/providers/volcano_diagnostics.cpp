// What a Volcano Engine session writes about its upgrade: the request (credentials masked), the
// answer, and for a refusal the likely causes in the log and an explanation in the bubble.
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/volcano.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTag = "[VOLCENG RT] ";

// Has the signature log_headers expects for its `write` argument, so it can be passed there
// directly.
void diagnostic_info(const std::string& text) {
  log::info(kVolcanoTarget, std::string(kTag) + text);
}
void diagnostic_error(const std::string& text) {
  log::error(kVolcanoTarget, std::string(kTag) + text);
}

// Tab and the visible ASCII characters; any other value stays out of the dumps.
bool is_visible_ascii(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Stricter than is_header_value, which lets bytes from 0x80 up pass. A header may therefore be
    // sent and still be missing from the dump.
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// `write` is a plain function pointer that prefixes the tag and picks the log level, so this loop
// only formats the lines.
void log_headers(const net::HttpHeaders& headers, bool masked, void (*write)(const std::string&)) {
  for (const net::HttpHeader& header : headers) {
    // The whole line is left out, name included, so a missing header in the log does not prove
    // that it was not there.
    if (!is_visible_ascii(header.value)) continue;
    // Lower-cased first, so that volcano_header_for_log gets the name in one form however the
    // header was spelled.
    const std::string name = unicode::ascii_lower(header.name);
    const std::string value =
        masked ? volcano_header_for_log(name, header.value) : header.value;
    write("  " + name + ": " + value);
  }
}

// Status 403 gives "403 Forbidden"; a code for which reason_phrase has no text gives the number
// and "Unknown".
std::string status_line(int status) {
  const std::string_view phrase = net::reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("Unknown") : std::string(phrase));
}

}  // namespace

// Called before the connection attempt, so the request is in the log even when no answer arrives.
// The header values go through the masking branch of log_headers.
void log_volcano_request(const VolcanoConnection& connection, const net::HttpHeaders& headers) {
  diagnostic_info("Initiating WebSocket connection...");
  diagnostic_info("=== WebSocket Connection Request ===");
  diagnostic_info("URL: " + url_for_log(connection.url));
  diagnostic_info("Request Headers:");
  log_headers(headers, true, diagnostic_info);
  diagnostic_info("===================================");
}

// Used for an accepted upgrade as well as a refused one, so both leave the same kind of dump.
void log_volcano_response(const net::WebSocketHandshakeResponse& response) {
  diagnostic_info("=== WebSocket Connection Response ===");
  diagnostic_info("Status: " + status_line(response.status));
  diagnostic_info("Response Headers:");
  log_headers(response.headers, false, diagnostic_info);
  // A refusal's body often says why.
  if (!response.body.empty() && unicode::is_valid_utf8(response.body)) {
    // A body that is empty or not valid UTF-8, such as compressed data, is left out of the log.
    diagnostic_info("HTTP Response Body: " + response.body);
  }
  diagnostic_info("====================================");
}

// Always logs the failure, but reaches the bubble only when the message mentions 403. For other
// failures the user is told through the error that connect_volcano returns, not from here.
asio::awaitable<void> report_volcano_connect_error(RealtimeEmitter emitter,
                                                   const VolcanoConnection& connection,
                                                   const net::WebSocketError& failure) {
  diagnostic_error("=== WebSocket Connection Error ===");
  diagnostic_error("Error: " + failure.message);
  diagnostic_error("URL: " + url_for_log(connection.url));
  diagnostic_error("Resource ID: " + connection.resource_id);
  diagnostic_error("====================================");
  // This path has no response and so no status number to compare, which leaves the message text as
  // the only place to find the code.
  if (failure.message.find("403") == std::string::npos) co_return;
  diagnostic_error("❌ Detected 403 Forbidden error");
  diagnostic_error("This indicates:");
  diagnostic_error("  - Invalid credentials (app_id or token)");
  diagnostic_error("  - Incorrect resource_id: " + connection.resource_id);
  diagnostic_error("  - WebSocket API permission not granted for this App ID");
  co_await emit_realtime_error(
      emitter, "❌ WebSocket 连接被拒绝（403）\nApp ID 或 Token 无效，或没有流式权限。\nresource_id: " +
                   connection.resource_id);
  diagnostic_info("✅ Error message sent to Bubble");
}

// Produces two separate texts: a Chinese explanation for the bubble, and the English sentence that
// connect_volcano returns as the session's error. Changing one does not affect the other.
asio::awaitable<std::string> report_volcano_handshake_status(RealtimeEmitter emitter,
                                                             const VolcanoConnection& connection,
                                                             int status) {
  std::string text =
      "Volcengine realtime websocket handshake failed with status " + net::status_text(status);
  diagnostic_error(text);
  diagnostic_error("This usually indicates:");
  std::string bubble;
  // The two codes with known causes get their own hints. Each branch sets `bubble`, so the emit
  // after them never sends an empty message.
  if (status == 403) {
    diagnostic_error("  - Invalid credentials (app_id or token)");
    diagnostic_error("  - Incorrect resource_id: " + connection.resource_id);
    diagnostic_error("  - Missing or malformed headers");
    bubble = "❌ 连接被拒绝 (403)\n请检查 app_id/token 是否有效，以及 resource_id 是否正确。\nresource_id: " +
             connection.resource_id;
  } else if (status == 404) {
    // Both the log and the bubble show the address through url_for_log, which keeps its query out
    // of them.
    diagnostic_error("  - Invalid endpoint URL: " + url_for_log(connection.url));
    diagnostic_error("  - Resource not found for resource_id: " + connection.resource_id);
    bubble = "❌ 连接失败\n\n端点不存在（错误 404）\n\nURL: " + url_for_log(connection.url);
  } else {
    // Every remaining code lands here; status 500, for example, shows the number 500 and points
    // the user to the log.
    bubble = "❌ WebSocket 连接失败\n\n错误代码: " + std::to_string(status) + "\n\n请查看日志获取详细信息";
  }
  co_await emit_realtime_error(emitter, bubble);
  // The bubble text spans several lines, so the log repeats only the part before the first line
  // break: "❌ 连接被拒绝 (403)".
  if (status == 403)
    diagnostic_info("Error message sent to Bubble: " + bubble.substr(0, bubble.find('\n')));
  co_return text;
}

}  // namespace murmurpad::realtime
