/*
 * Parses both URLs and lets a stored key go only where their origins match, filling in the usual
 * port of http or https.
 */
#include "config/key_destination.hpp"

#include <optional>

#include "net/url.hpp"

namespace murmurpad::config {
namespace {

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

}  // namespace

Result<> check_saved_key_origin(std::string_view url, std::string_view stored_endpoint) {
  const std::optional<net::UrlParts> target = net::parse_url(url);
  const std::optional<net::UrlParts> home = net::parse_url(stored_endpoint);
  // A URL that cannot be parsed means refusal. A missing port under https equals a written 443;
  // under an unlisted scheme, a missing port equals only another missing one.
  if (target && home && target->scheme == home->scheme && target->host == home->host &&
      target->port.or_else([&] { return default_port(target->scheme); }) ==
          home->port.or_else([&] { return default_port(home->scheme); })) {
    return {};
  }
  const std::string host = target ? target->host : net::url_for_messages(url);
  return fail("The saved API key is not sent to " + host + "; enter the key");
}

}  // namespace murmurpad::config
