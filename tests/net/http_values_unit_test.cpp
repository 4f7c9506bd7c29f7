// Pure helpers of the HTTP client: status texts, header lookup and URL handling.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/http_headers.hpp"
#include "net/http_response.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"

namespace murmurpad::net {
namespace {

TEST(StatusText, NamesCodesByOurStandardPhrases) {
  const std::pair<int, std::string_view> cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text) << status;
  EXPECT_EQ(reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(reason_phrase(419), "");
}

TEST(HttpHeaders, LooksUpNamesCaseInsensitivelyAndKeepsOrderAndSpelling) {
  HttpHeaders headers{{"Content-Type", "audio/wav"}, {"X-Api-Key", "a"}, {"set-cookie", "1"}};
  headers.add("Set-Cookie", "2");
  EXPECT_EQ(headers.get("content-type"), "audio/wav");
  EXPECT_EQ(headers.get("X-API-KEY"), "a");
  EXPECT_EQ(headers.get_all("SET-COOKIE"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_FALSE(headers.get("Content-Length"));

  headers.set("SET-COOKIE", "3");
  EXPECT_EQ(headers.get_all("set-cookie"), (std::vector<std::string_view>{"3"}));
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Api-Key", "SET-COOKIE"}));

  headers.remove("x-api-key");
  EXPECT_FALSE(headers.contains("X-Api-Key"));
}

TEST(HttpResponse, ReadsTheCharsetOfItsContentType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"application/json; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/html;charset=\"windows-1252\"", "windows-1252"},
      {"text/plain; format=flowed; CharSet = gbk ", "gbk"},
      {"application/json", ""},
      {"text/plain; charsets=gbk", ""},
      {"", ""},
  };
  for (const auto& [content_type, charset] : cases) {
    EXPECT_EQ(content_type_charset(content_type), charset) << content_type;
  }
  HttpResponse latin;
  latin.headers.set("content-type", "text/plain; charset=ISO-8859-1");
  latin.body = "caf\xE9";
  EXPECT_EQ(latin.text(), "caf\xC3\xA9");
  latin.headers.remove("Content-Type");
  EXPECT_EQ(latin.text(), "caf\xEF\xBF\xBD");
}

TEST(Url, MessagesNeverShowQueriesOrUserInformation) {
  EXPECT_EQ(url_for_messages("https://user:secret@Example.COM:8443/v1/x?key=abc#frag"),
            "https://example.com:8443/v1/x");
  EXPECT_EQ(url_for_messages("http://127.0.0.1:9/mp/collect?api_secret=s"),
            "http://127.0.0.1:9/mp/collect");
  EXPECT_EQ(url_for_messages("https://api.groq.com"), "https://api.groq.com/");
  EXPECT_EQ(url_for_messages("no url at all"), "<invalid URL>");
}

TEST(Url, TellsLoopbackHostsApart) {
  for (const char* host :
       {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host :
       {"example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com", "[::2]", "0.0.0.0", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(Url, ParsesAndMapsWebSocketSchemes) {
  const auto parts = parse_url("HTTPS://Host.Example:444/a/b?q=1");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "host.example");
  EXPECT_EQ(parts->port, 444);
  EXPECT_EQ(parts->path, "/a/b");
  EXPECT_EQ(parts->query, "q=1");
  EXPECT_FALSE(parse_url("/relative/path"));

  EXPECT_EQ(to_websocket_url("https://stt-rt.soniox.com"), "wss://stt-rt.soniox.com");
  EXPECT_EQ(to_websocket_url("http://127.0.0.1:5/x"), "ws://127.0.0.1:5/x");
  EXPECT_EQ(to_websocket_url("wss://already"), "wss://already");
}

}  // namespace
}  // namespace murmurpad::net
