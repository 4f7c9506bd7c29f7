// What came back from one HTTP exchange.
#pragma once

#include <string>
#include <string_view>

#include "net/http_headers.hpp"
#include "net/http_status.hpp"

namespace murmurpad::net {

struct HttpResponse {
  // The final status after redirects were followed.
  int status = 0;
  HttpHeaders headers{};
  // The body, decoded when the server sent it compressed (gzip, deflate, br, zstd).
  std::string body{};
  // The URL that answered, after redirects.
  std::string url{};

  bool is_success() const { return status >= 200 && status < 300; }
  // "429 Too Many Requests": the number with our standard phrase.
  std::string status_text() const { return net::status_text(status); }
  // The body as text, decoded by the charset its Content-Type names (UTF-8 when it names none);
  // what the charset cannot map becomes U+FFFD.
  std::string text() const;
};

// The charset parameter of a Content-Type value ("text/html; charset=\"ISO-8859-1\"" gives
// ISO-8859-1), empty when there is none.
std::string content_type_charset(std::string_view content_type);

}  // namespace murmurpad::net
