#include "net/shared_http_client.hpp"

#include "log/log.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::net {

const HttpClient& shared_http_client() {
  // A function-local static: concurrent first calls wait for the one build.
  static const HttpClient client = [] {
    auto built = HttpClient::create();
    if (!built) {
      log::error("murmurpad::net", "HTTP client setup failed: " + built.error());
      panic("Failed to build HTTP client");
    }
    return std::move(*built);
  }();
  return client;
}

}  // namespace murmurpad::net
