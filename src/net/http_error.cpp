/*
 * Turns failed requests into what callers can go on with: a name for the kind, a message, or a
 * substitute answer. Substitution rests on one case, a `body` failure that still carries its
 * response; unread_answer handles it, and its two public wrappers differ in whether a 2xx status
 * qualifies. answer_or_failure_text tries the substitute first and falls back to failure_text.
 */
#include "net/http_error.hpp"

namespace murmurpad::net {

std::string_view kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::invalid_request:
      return "invalid_request";
    case HttpErrorKind::connect:
      return "connect";
    case HttpErrorKind::connect_timeout:
      return "connect_timeout";
    case HttpErrorKind::tls:
      return "tls";
    case HttpErrorKind::timeout:
      return "timeout";
    case HttpErrorKind::transfer:
      return "transfer";
    case HttpErrorKind::body:
      return "body";
    case HttpErrorKind::status:
      return "status";
    case HttpErrorKind::cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a kind not handled above.
  return "unknown";
}

std::string failure_text(const HttpError& error, std::string_view unsent, std::string_view unread) {
  // No separator is inserted, so the chosen prefix must end with its own.
  return std::string(error.kind == HttpErrorKind::body ? unread : unsent) + error.message;
}

namespace {

// The answer of a `body` failure with `unread` standing for its body.
std::optional<HttpResponse> unread_answer(const HttpError& error, std::string unread) {
  if (error.kind != HttpErrorKind::body || !error.response) return std::nullopt;
  HttpResponse answer = *error.response;
  answer.body = std::move(unread);
  return answer;
}

}  // namespace

std::optional<HttpResponse> unread_error_answer(const HttpError& error, std::string unread) {
  // A body that broke off after status 200 gives nullopt; after 502 it gives an answer with status
  // 502 and the substitute body.
  if (error.response && error.response->is_success()) return std::nullopt;
  return unread_answer(error, std::move(unread));
}

HttpResult<HttpResponse> answer_without_body(HttpResult<HttpResponse> sent, std::string unread) {
  if (sent) return sent;
  if (auto answer = unread_answer(sent.error(), std::move(unread))) return std::move(*answer);
  return sent;
}

std::expected<HttpResponse, std::string> answer_or_failure_text(HttpResult<HttpResponse> sent,
                                                                std::string unread_error_body,
                                                                std::string_view unsent,
                                                                std::string_view unread) {
  if (sent) return std::move(*sent);
  if (auto answer = unread_error_answer(sent.error(), std::move(unread_error_body)))
    return answer.value();
  return std::unexpected(failure_text(sent.error(), unsent, unread));
}

bool HttpError::is_connect() const {
  return kind == HttpErrorKind::connect || kind == HttpErrorKind::connect_timeout ||
         kind == HttpErrorKind::tls;
}

// A connect_timeout satisfies is_connect as well, so the order matters to callers that branch on
// both.
bool HttpError::is_timeout() const {
  return kind == HttpErrorKind::connect_timeout || kind == HttpErrorKind::timeout;
}

}  // namespace murmurpad::net
