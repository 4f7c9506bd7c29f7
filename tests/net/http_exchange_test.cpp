// One request and its response against a loopback stand-in: what goes out on the wire, and
// how statuses, redirects, compressed bodies and multipart forms come back.
#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_io.hpp"

namespace murmurpad::net {
namespace {

namespace asio = boost::asio;
using murmurpad::testing::BodyEncoding;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::run_io;
using murmurpad::testing::StandInReply;

HttpClient make_client() {
  return HttpClient::create().value();
}

TEST(HttpExchange, SendsTheRequestAsGivenAndCompletesOnTheAwaitingThread) {
  HttpStandIn server;
  StandInReply reply = StandInReply::json(R"({"id":7})", 201);
  reply.headers = {{"X-Reply", "yes"}};
  server.on("PUT", "/v1/items/7", reply);
  const HttpClient client = make_client();
  const std::string body("\0\x01 binary \xff\r\n", 13);

  HttpRequest request;
  request.method = "PUT";
  request.url = server.base_url() + "/v1/items/7?tag=a%20b";
  request.headers = {{"Authorization", "Bearer test-key"}, {"X-Trace", "1"}};
  request.body = body;
  std::thread::id resumed_on;
  const auto result = run_io([&]() -> asio::awaitable<HttpResult<HttpResponse>> {
    auto response = co_await client.send(request);
    resumed_on = std::this_thread::get_id();
    co_return response;
  }());

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->status_text(), "201 Created");
  EXPECT_EQ(result->body, R"({"id":7})");
  EXPECT_EQ(result->headers.get("x-reply"), "yes");
  EXPECT_EQ(result->headers.get("CONTENT-TYPE"), "application/json");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.target, "/v1/items/7?tag=a%20b");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.header("authorization"), "Bearer test-key");
  EXPECT_EQ(sent.header("X-Trace"), "1");
  EXPECT_EQ(sent.header("Content-Length"), std::to_string(body.size()));
  // A raw body goes out without a content type of the client's choosing, and at once.
  EXPECT_FALSE(sent.header("Content-Type"));
  EXPECT_FALSE(sent.header("Expect"));
}

TEST(HttpExchange, EachMethodReachesTheServerAsSuch) {
  HttpStandIn server;
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    server.on(method, "/m", StandInReply::text(method));
  }
  const HttpClient client = make_client();
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    HttpRequest request;
    request.method = method;
    request.url = server.base_url() + "/m";
    const auto result = run_io(client.send(request));
    ASSERT_TRUE(result) << method << ": " << result.error().message;
    EXPECT_EQ(result->body, method);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
}

TEST(HttpExchange, ErrorStatusesAreResponsesUnlessTheRequestAsksForErrors) {
  HttpStandIn server;
  server.on("GET", "/limited", StandInReply::json(R"({"error":"slow down"})", 429));
  const HttpClient client = make_client();
  HttpRequest request;
  request.url = server.base_url() + "/limited?key=secret-value";

  const auto plain = run_io(client.send(request));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->status, 429);
  EXPECT_FALSE(plain->is_success());
  EXPECT_EQ(plain->status_text(), "429 Too Many Requests");

  request.error_for_status = true;
  const auto failed = run_io(client.send(request));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, HttpErrorKind::status);
  EXPECT_EQ(failed.error().status(), 429);
  ASSERT_TRUE(failed.error().response);
  EXPECT_EQ(failed.error().response->body, R"({"error":"slow down"})");
  EXPECT_NE(failed.error().message.find("429 Too Many Requests"), std::string::npos);
  EXPECT_EQ(failed.error().message.find("secret-value"), std::string::npos);
  EXPECT_FALSE(failed.error().is_connect());
}

TEST(HttpExchange, FollowsRedirectsToTheFinalResponse) {
  HttpStandIn server;
  StandInReply moved = StandInReply::text("moved", 302);
  moved.headers = {{"Location", "/new"}};
  server.on("GET", "/old", moved);
  server.on("GET", "/new", StandInReply::text("arrived"));
  const HttpClient client = make_client();

  const auto result = run_io(client.send(HttpRequest(server.base_url() + "/old")));

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "arrived");
  EXPECT_EQ(result->url, server.base_url() + "/new");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpExchange, CompressedBodiesArriveDecoded) {
  std::string original;
  for (int i = 0; i < 200; ++i) original += "line " + std::to_string(i) + ": 你好, dictation\n";
  HttpStandIn server;
  const std::pair<const char*, BodyEncoding> codings[] = {{"/gzip", BodyEncoding::gzip},
                                                          {"/deflate", BodyEncoding::deflate},
                                                          {"/br", BodyEncoding::brotli},
                                                          {"/zstd", BodyEncoding::zstd}};
  for (const auto& [path, coding] : codings) {
    ASSERT_NE(murmurpad::testing::encode_body(original, coding), original);
    server.on("GET", path, StandInReply::encoded(original, coding));
  }
  const HttpClient client = make_client();

  for (const auto& [path, coding] : codings) {
    const auto result = run_io(client.send(HttpRequest(server.base_url() + path)));
    ASSERT_TRUE(result) << path << ": " << result.error().message;
    EXPECT_EQ(result->body, original) << path;
    EXPECT_EQ(result->headers.get("Content-Encoding"),
              murmurpad::testing::content_encoding_name(coding));
  }
  const auto accept = server.requests().at(0).header("Accept-Encoding").value_or("");
  for (const char* coding : {"gzip", "deflate", "br", "zstd"}) {
    EXPECT_NE(accept.find(coding), std::string::npos) << accept;
  }
}

TEST(HttpExchange, MultipartFormsArriveAsTheServerExpects) {
  HttpStandIn server;
  server.on("POST", "/openai/v1/audio/transcriptions", StandInReply::json(R"({"text":"hi"})"));
  const HttpClient client = make_client();
  // Bytes that look like a part boundary must not end the part.
  const std::string audio = std::string("RIFF\0\0\0\0WAVE", 12) + "\r\n--boundary\r\n" + "\xff\x00";
  HttpRequest request;
  request.method = "POST";
  request.url = server.base_url() + "/openai/v1/audio/transcriptions";
  request.headers = {{"Authorization", "Bearer k"}};
  request.form = MultipartForm{}
                     .file("file", audio, "audio.wav", "audio/wav")
                     .text("model", "whisper-large-v3")
                     .text("prompt", "专有名词, names");

  const auto result = run_io(client.send(request));

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body, R"({"text":"hi"})");
  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0),
            0u);
  ASSERT_EQ(sent.parts.size(), 3u);
  EXPECT_EQ(sent.parts[0].name, "file");
  EXPECT_EQ(sent.parts[0].file_name, "audio.wav");
  EXPECT_EQ(sent.parts[0].content_type, "audio/wav");
  EXPECT_EQ(sent.parts[0].content, audio);
  EXPECT_EQ(sent.parts[1].name, "model");
  EXPECT_EQ(sent.parts[1].file_name, "");
  EXPECT_EQ(sent.parts[1].content, "whisper-large-v3");
  EXPECT_EQ(sent.parts[2].name, "prompt");
  EXPECT_EQ(sent.parts[2].content, "专有名词, names");
}

TEST(HttpExchange, RefusesUrlsThatAreNotHttp) {
  const HttpClient client = make_client();
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url", ""}) {
    const auto result = run_io(client.send(HttpRequest(url)));
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, HttpErrorKind::invalid_request) << url;
  }
}

// A line break in a value would end the header and let the rest pose as headers of its own.
TEST(HttpExchange, RefusesHeaderValuesWithControlCharactersWithoutQuotingThem) {
  HttpStandIn server;
  server.on("GET", "/h", StandInReply::text("ok"));
  const HttpClient client = make_client();
  for (const char* value : {"Bearer k\r\nX-Injected: 1", "Bearer k\n", "a\x01b", "a\x7f"}) {
    HttpRequest request(server.base_url() + "/h");
    request.headers = {{"Authorization", value}};
    const auto result = run_io(client.send(request));
    ASSERT_FALSE(result) << value;
    EXPECT_EQ(result.error().kind, HttpErrorKind::invalid_request);
    EXPECT_NE(result.error().message.find("`Authorization`"), std::string::npos)
        << result.error().message;
    EXPECT_EQ(result.error().message.find("Bearer"), std::string::npos) << result.error().message;
  }
  EXPECT_TRUE(server.requests().empty());

  HttpRequest tabbed(server.base_url() + "/h");
  tabbed.headers = {{"X-Note", "a\tb"}};
  const auto sent = run_io(client.send(tabbed));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(server.requests().at(0).header("X-Note"), "a\tb");
}

// A reply whose headers arrived but whose body broke off (a Content-Length and an early close) is
// a body failure, told apart from a broken connection, and keeps the status and headers.
TEST(HttpExchange, AReplyThatBreaksOffMidBodyIsABodyFailureWithItsHead) {
  struct Case {
    int status;
    bool error_for_status;
  };
  for (const Case c : {Case{200, false}, Case{503, false}, Case{503, true}}) {
    SCOPED_TRACE(std::to_string(c.status) + (c.error_for_status ? " error_for_status" : ""));
    HttpStandIn server;
    server.on("GET", "/cut", StandInReply::broken_off(R"({"text":"hello world"})", 8, c.status));
    HttpRequest request(server.base_url() + "/cut");
    request.error_for_status = c.error_for_status;
    const auto result = run_io(make_client().send(request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::body) << result.error().message;
    EXPECT_EQ(result.error().status(), c.status);
    ASSERT_TRUE(result.error().response);
    EXPECT_EQ(result.error().response->headers.get("content-type"), "application/json");
    EXPECT_EQ(result.error().response->body, "");
  }
}

}  // namespace
}  // namespace murmurpad::net
