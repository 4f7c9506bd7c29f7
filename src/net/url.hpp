// Small URL helpers shared by the HTTP client and the provider host table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::net {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets: "[::1]"
  std::optional<int> port;
  std::string path;   // "/" when the URL has none
  std::string query;  // without the "?"
};

// Splits an absolute URL of any scheme; nullopt when it does not parse or has no host.
std::optional<UrlParts> parse_url(std::string_view url);

// The URL as messages and logs may show it: scheme, host, port and path, without user
// information, query or fragment (those may carry keys and tokens). "<invalid URL>" when the
// text does not parse.
std::string url_for_messages(std::string_view url);

// True for "localhost", 127.0.0.0/8 and ::1 (with or without brackets): names that never leave
// this machine.
bool is_loopback_host(std::string_view host);

// The WebSocket form of an HTTP URL: "https://" becomes "wss://" and "http://" becomes "ws://";
// any other text is returned unchanged.
std::string to_websocket_url(std::string_view http_url);

}  // namespace murmurpad::net
