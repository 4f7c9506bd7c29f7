// What one HTTP request sends. Plain values: build one, hand it to HttpClient::send or
// HttpClient::open, and the client keeps what it needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http_headers.hpp"
#include "net/upload_bytes.hpp"

namespace murmurpad::net {

// One part of a multipart/form-data body. A part with a file name is a file part; its bytes are
// `data`, or `upload` when that is set, read while the request goes out.
struct FormPart {
  std::string name{};
  std::string data{};
  std::optional<std::string> file_name{};
  std::optional<std::string> content_type{};
  std::optional<UploadBytes> upload{};
};

struct MultipartForm {
  std::vector<FormPart> parts{};

  MultipartForm& text(std::string name, std::string value) {
    parts.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt, std::nullopt});
    return *this;
  }
  MultipartForm& file(std::string name, std::string bytes, std::string file_name,
                      std::optional<std::string> content_type = std::nullopt) {
    parts.push_back({std::move(name), std::move(bytes), std::move(file_name),
                     std::move(content_type), std::nullopt});
    return *this;
  }
  MultipartForm& file(std::string name, UploadBytes upload, std::string file_name,
                      std::optional<std::string> content_type = std::nullopt) {
    parts.push_back({std::move(name), std::string(), std::move(file_name), std::move(content_type),
                     std::move(upload)});
    return *this;
  }
};

// The transfer fails with a timeout when fewer than `bytes_per_second` bytes a second move for
// `duration` (whole seconds; the transport measures no finer).
struct LowSpeedLimit {
  std::uint32_t bytes_per_second = 1;
  std::chrono::seconds duration{30};
};

// Not an aggregate on purpose: GCC 12 corrupts a brace-initialised aggregate temporary that is
// passed by value to a coroutine inside co_await ("co_await send(HttpRequest{.url = u})"), so
// requests are built with the constructors below.
struct HttpRequest {
  HttpRequest() = default;
  explicit HttpRequest(std::string with_url) : url(std::move(with_url)) {}
  HttpRequest(std::string with_method, std::string with_url)
      : method(std::move(with_method)), url(std::move(with_url)) {}

  // Any token; "GET", "POST", "PUT", "PATCH", "DELETE" and "HEAD" are the usual ones.
  std::string method = "GET";
  // An absolute http:// or https:// URL; other schemes are refused.
  std::string url{};
  // Sent exactly as given. No Content-Type is added for a raw body unless it is set here.
  HttpHeaders headers{};
  // Raw body bytes; ignored when `form` or `upload` is set.
  std::string body{};
  // A raw body read while the request goes out, in place of `body`; ignored when `form` is set.
  std::optional<UploadBytes> upload{};
  // A multipart/form-data body; the Content-Type with its boundary is set by the client.
  std::optional<MultipartForm> form{};
  // Limit for the whole exchange, replacing the client's total timeout for this request.
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<LowSpeedLimit> low_speed_limit{};
  // When true, a final status of 400 or above fails the request with an error of kind
  // `status` that still carries the response.
  bool error_for_status = false;
};

}  // namespace murmurpad::net
