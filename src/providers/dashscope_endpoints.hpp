// The two DashScope regions behind the Qwen provider (China mainland and international), and
// which of them accepts a key: each candidate is asked for an upload policy with the key, the
// first one that answers 2xx wins.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

struct DashScopeEndpoint {
  std::string base_url;
  bool is_international = false;

  bool operator==(const DashScopeEndpoint&) const = default;
};

// Surrounding white space and every trailing "/" removed.
std::string normalize_base_url(std::string_view text);

// The built-in base URLs of the two regions (the provider host table's, so tests can move them).
std::string dashscope_mainland_base_url();
std::string dashscope_international_base_url();
// The host of a region's built-in base URL ("dashscope-intl.aliyuncs.com").
std::string dashscope_region_host(bool international);
// "International (<host>)" or "China Mainland (<host>)".
std::string dashscope_region_label(bool international);

// The preferred URL first (normalised; international when it names the international host, or
// ends with the part of that host after its first hyphen), then mainland, then international,
// each only once.
std::vector<DashScopeEndpoint> dashscope_base_url_candidates(
    const std::optional<std::string>& preferred);

// GET <base>/api/v1/uploads?action=getPolicy&model=<model> with the key as a bearer token.
net::HttpRequest dashscope_upload_policy_request(std::string_view base_url,
                                                 const std::string& api_key,
                                                 std::string_view model);

// A key is sent only over https, or over http to this machine. Failure names the URL without
// query or credentials: "refusing to send the key over plain HTTP to <url>".
Result<> check_key_destination(std::string_view url);

// The first candidate whose policy request answers 2xx, else
// "Failed to validate Qwen API key against available regions:\n" + one line per candidate
// ("Endpoint <url> returned status <status>" or "Network error: <cause>").
boost::asio::awaitable<Result<DashScopeEndpoint>> validate_qwen_api_key(
    std::string api_key, std::optional<std::string> preferred);

}  // namespace murmurpad::providers
