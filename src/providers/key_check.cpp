#include "providers/key_check.hpp"

#include "net/http_error.hpp"
#include "net/shared_http_client.hpp"

namespace murmurpad::providers {

boost::asio::awaitable<Result<int>> bearer_key_status(
    std::string url, std::string api_key, std::optional<std::chrono::milliseconds> timeout) {
  net::HttpRequest request("GET", std::move(url));
  request.timeout = timeout;
  request.headers.set("Authorization", "Bearer " + api_key);
  // Only the status is read: a body that breaks off after it changes nothing.
  auto sent = co_await net::shared_http_client().send(std::move(request));
  auto response = net::answer_without_body(std::move(sent), "");
  if (!response) co_return fail("Network error: " + response.error().message);
  co_return response->status;
}

}  // namespace murmurpad::providers
