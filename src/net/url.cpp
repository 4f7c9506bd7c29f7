/*
 * Splits URLs with libcurl's URL parser and answers a few questions about them. parse_url owns the
 * curl handle for the length of one call and copies each part out of it; url_for_messages builds
 * its text from that result. is_loopback_host and to_websocket_url work on plain text and leave
 * curl out. No state is kept between calls.
 */
#include "net/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace murmurpad::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // With flags 0 curl reports a part the URL lacks as an error, which becomes nullopt here. That
  // is how a URL without a port leaves UrlParts::port empty instead of getting the scheme's
  // default.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  // The text belongs to curl's allocator, so it is copied first and released with curl_free.
  curl_free(text);
  return value;
}

std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  // curl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(std::move(*scheme));
  parts.host = ascii_lower(std::move(*host));
  if (auto port = url_part(handle.get(), CURLUPART_PORT)) {
    int value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    parts.port = value;
  }
  parts.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
  parts.query = url_part(handle.get(), CURLUPART_QUERY).value_or("");
  return parts;
}

std::string url_for_messages(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return "<invalid URL>";
  std::string text = parts->scheme + "://" + parts->host;
  if (parts->port) text += ":" + std::to_string(*parts->port);
  return text + parts->path;
}

bool is_loopback_host(std::string_view host) {
  std::string name = ascii_lower(std::string(host));
  // inet_pton takes no brackets: "[::1]" is looked up as "::1".
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string to_websocket_url(std::string_view http_url) {
  if (starts_with(http_url, "https://")) return "wss://" + std::string(http_url.substr(8));
  if (starts_with(http_url, "http://")) return "ws://" + std::string(http_url.substr(7));
  return std::string(http_url);
}

}  // namespace murmurpad::net
