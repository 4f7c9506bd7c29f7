// Why an HTTP request failed. The kinds let callers tell a service that cannot be reached
// from one that answered too slowly or broke off, without parsing texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_response.hpp"

namespace murmurpad::net {

enum class HttpErrorKind {
  invalid_request,  // the request could not be sent as given (bad URL, refused scheme)
  connect,          // name resolution failed, or the connection was refused or unreachable
  connect_timeout,  // no connection within the client's connect timeout
  tls,              // the TLS handshake failed or the server certificate was not trusted
  timeout,          // connected, but the total or low-speed limit of the request ran out
  transfer,         // the connection broke or the response could not be read or decoded
  body,             // the status line and headers arrived, but the body broke off or could not be
                    // decoded
  status,           // an error status, reported as an error because the request asked for it
  cancelled,        // the awaiting operation was cancelled
};

std::string_view kind_name(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::transfer;
  // What happened, naming the URL without its query (queries may hold secrets), e.g.
  // "connection failed (http://127.0.0.1:9/v1): Couldn't connect to server".
  std::string message{};
  // The response, for errors of kind `status`; its status and headers without a body, for
  // errors of kind `body`.
  std::optional<HttpResponse> response{};

  // True when no usable connection could be made: connect, connect_timeout and tls. A TLS
  // failure has its own kind so a certificate problem can be told apart, but like a refused
  // connection it means the service was never reached.
  bool is_connect() const;
  // True for connect_timeout and timeout.
  bool is_timeout() const;
  // The status of a `status` or `body` error, else 0.
  int status() const { return response ? response->status : 0; }
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// The failure text of a request whose caller reads the answer's body itself: `unread` when the
// answer came but its body could not be read, `unsent` for any other failure, followed by the
// client's message.
std::string failure_text(const HttpError& error, std::string_view unsent, std::string_view unread);

// For callers that read an error answer's body as best they can: the answer of a `body` failure
// whose status is outside 200..299, with `unread` standing for its body; nullopt otherwise.
std::optional<HttpResponse> unread_error_answer(const HttpError& error, std::string unread);

// For callers that read the body of no successful answer: a `body` failure becomes its answer,
// whatever its status, with `unread` standing for its body; other results pass unchanged.
HttpResult<HttpResponse> answer_without_body(HttpResult<HttpResponse> sent, std::string unread);

// What a caller of `unread_error_answer` goes on with: the answer, that of `unread_error_answer`,
// or the failure text of `failure_text`.
std::expected<HttpResponse, std::string> answer_or_failure_text(HttpResult<HttpResponse> sent,
                                                                std::string unread_error_body,
                                                                std::string_view unsent,
                                                                std::string_view unread);

}  // namespace murmurpad::net
