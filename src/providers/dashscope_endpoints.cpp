/*
 * Decides which DashScope region a key belongs to and builds the request that finds out. The
 * candidate list puts a preferred URL before the two built-in ones; validation walks it in order,
 * checks that the key may be sent there, asks for an upload policy and stops at the first success.
 * Base URLs are normalised before they are compared or extended with a path.
 */
#include "providers/dashscope_endpoints.hpp"

#include "net/http_error.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kProbeModel = "qwen3-asr-flash";

bool names_international_host(std::string_view url) {
  const std::string host = dashscope_region_host(true);
  // An empty host, left by a base URL that cannot be parsed, would be found in every string and
  // mark every URL as international.
  if (host.empty()) return false;
  if (url.find(host) != std::string_view::npos) return true;
  // Other hosts of the international domain ("…intl.aliyuncs.com").
  const auto hyphen = host.find('-');
  // For "dashscope-intl.aliyuncs.com" the part compared is "intl.aliyuncs.com". Requiring a
  // character after the hyphen keeps that part from being empty, which every URL would end with.
  return hyphen != std::string::npos && hyphen + 1 < host.size() &&
         url.ends_with(std::string_view(host).substr(hyphen + 1));
}

}  // namespace

std::string normalize_base_url(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

std::string dashscope_mainland_base_url() {
  return normalize_base_url(net::provider_base_url(net::ProviderHost::qwen_mainland));
}

std::string dashscope_international_base_url() {
  return normalize_base_url(net::provider_base_url(net::ProviderHost::qwen_international));
}

std::string dashscope_region_host(bool international) {
  const auto parts = net::parse_url(international ? dashscope_international_base_url()
                                                  : dashscope_mainland_base_url());
  return parts ? parts->host : std::string();
}

std::string dashscope_region_label(bool international) {
  return international ? "International (" + dashscope_region_host(true) + ")"
                       : "China Mainland (" + dashscope_region_host(false) + ")";
}

std::vector<DashScopeEndpoint> dashscope_base_url_candidates(
    const std::optional<std::string>& preferred) {
  std::vector<DashScopeEndpoint> candidates;
  auto add = [&](std::string url, bool international) {
    if (url.empty()) return;
    // The first entry with a given URL wins and keeps its region flag. A preferred URL equal to
    // the mainland one therefore gives two candidates, not three.
    for (const auto& seen : candidates) {
      if (seen.base_url == url) return;
    }
    candidates.push_back({std::move(url), international});
  };
  if (preferred) {
    std::string url = normalize_base_url(*preferred);
    // Worked out before the next line moves the URL away.
    const bool international = names_international_host(url);
    add(std::move(url), international);
  }
  add(dashscope_mainland_base_url(), false);
  add(dashscope_international_base_url(), true);
  return candidates;
}

net::HttpRequest dashscope_upload_policy_request(std::string_view base_url,
                                                 const std::string& api_key,
                                                 std::string_view model) {
  net::HttpRequest request("GET",
                           normalize_base_url(base_url) +
                               "/api/v1/uploads?action=getPolicy&model=" + std::string(model));
  request.headers.set("Authorization", "Bearer " + api_key);
  request.headers.set("Accept", "application/json");
  return request;
}

Result<> check_key_destination(std::string_view url) {
  const auto parts = net::parse_url(url);
  if (parts && (parts->scheme == "https" ||
                (parts->scheme == "http" && net::is_loopback_host(parts->host)))) {
    return {};
  }
  return fail("refusing to send the key over plain HTTP to " + net::url_for_messages(url));
}

boost::asio::awaitable<Result<DashScopeEndpoint>> validate_qwen_api_key(
    std::string api_key, std::optional<std::string> preferred) {
  // Gathers one line per failed candidate, each with its own leading newline, so the final message
  // can append it directly after the colon.
  std::string failures;
  std::vector<DashScopeEndpoint> candidates = dashscope_base_url_candidates(preferred);
  for (DashScopeEndpoint& candidate : candidates) {
    // A refused destination counts as that candidate's failure and nothing is sent to it; the
    // remaining candidates still get their turn.
    if (auto allowed = check_key_destination(candidate.base_url); !allowed) {
      failures += "\nNetwork error: " + allowed.error();
      continue;
    }
    auto sent = co_await net::shared_http_client().send(
        dashscope_upload_policy_request(candidate.base_url, api_key, kProbeModel));
    // Only the status decides: a body that breaks off after it changes nothing.
    auto response = net::answer_without_body(std::move(sent), "");
    if (!response) {
      failures += "\nNetwork error: " + response.error().message;
    } else if (response->is_success()) {
      // Later candidates are not asked once one accepts the key, so the order of the list decides
      // when both regions would.
      co_return std::move(candidate);
    } else {
      failures +=
          "\nEndpoint " + candidate.base_url + " returned status " + response->status_text();
    }
  }
  co_return fail("Failed to validate Qwen API key against available regions:" + failures);
}

}  // namespace murmurpad::providers
