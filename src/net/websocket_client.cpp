// All of the Beast and OpenSSL stream code of the WebSocket client lives in this one file, so
// those heavy headers are compiled once.
#include "net/websocket_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "net/extra_ca.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/timeout.hpp"

namespace murmurpad::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using Strand = asio::strand<asio::any_io_executor>;

// Errors come back as the first element of a tuple instead of being thrown, so each step can word
// its own message.
constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

// The plain kind of error: no server response and not a time-out. Refused upgrades and time-outs
// build their WebSocketError themselves.
std::unexpected<WebSocketError> failure(std::string message) {
  return std::unexpected(WebSocketError{std::move(message), std::nullopt, false});
}

// One connection's socket and the state its operations share. Touched on its strand only.
struct Session {
  explicit Session(Strand with_strand) : strand(std::move(with_strand)) {}

  // Spawned operations and socket drops both go through this strand, so the fields below need no
  // lock.
  Strand strand;
  std::string shown_url;
  WebSocketOptions options;
  // Declared before the secure stream, which uses it: members are destroyed in reverse order, so
  // the context outlives the stream.
  std::unique_ptr<ssl::context> tls;
  // Empty until the name lookup has succeeded; then open_session fills one of the two, secure for
  // wss and plain otherwise. Code that runs after connecting picks its stream by testing secure.
  std::optional<PlainStream> plain;
  std::optional<SecureStream> secure;
  beast::flat_buffer buffer;
  // Set when this side starts to close. Later writes are refused and a further close returns
  // success at once.
  bool closing = false;
  // Set when a read meets the peer's close or the end of the stream. Later reads then answer
  // nullopt without touching the socket.
  bool ended = false;
  // The peer's close frame was read: the closing handshake is under way.
  bool peer_closed = false;
  // Written once by upgrade, before a connection is handed out, and not changed afterwards;
  // handshake_response returns a reference to it.
  WebSocketHandshakeResponse switched;

  // One of the streams must exist, or this dereferences an empty optional.
  beast::tcp_stream& tcp() {
    return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
  }
  void drop_socket() {
    // A time-out can strike while the name is still being looked up, when there is no stream yet.
    if (!plain && !secure) return;
    error_code ignored;
    // Errors are ignored because the socket may be unconnected or already closed, as when a
    // time-out dropped it and the last handle goes later.
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().close();
  }
};

using SessionPtr = std::shared_ptr<Session>;

// One step to run on the strand. It takes the SessionPtr by value, so the session lives as long as
// the coroutine does, even if the caller has given up on it.
template <class T>
using Operation = std::function<asio::awaitable<WebSocketResult<T>>(SessionPtr)>;

// Runs one operation and sends its outcome to the waiting caller. It is spawned detached, where an
// exception would reach nobody, so a thrown std::exception is turned into an ordinary error first.
template <class T>
asio::awaitable<void> run_and_hand_over(SessionPtr session, Operation<T> operation,
                                        runtime::OneshotSender<WebSocketResult<T>> sender) {
  WebSocketResult<T> outcome = failure("WebSocket operation failed");
  try {
    outcome = co_await operation(session);
  } catch (const std::exception& error) {
    outcome = failure(std::string("WebSocket operation failed: ") + error.what());
  }
  (void)sender.send(std::move(outcome));
}

// Runs the operation on the session's strand. With a limit, a slower operation loses its socket
// (which ends it) and the caller gets a time-out error at once.
template <class T>
asio::awaitable<WebSocketResult<T>> on_strand(SessionPtr session, Operation<T> operation,
                                              std::optional<std::chrono::milliseconds> limit,
                                              std::string timeout_text) {
  // The caller waits on its own executor while the operation runs on the strand; the oneshot
  // carries the outcome from one to the other.
  auto [sender, receiver] = runtime::oneshot<WebSocketResult<T>>();
  asio::co_spawn(session->strand,
                 run_and_hand_over<T>(session, std::move(operation), std::move(sender)),
                 asio::detached);
  // Sends and receives pass no limit and wait as long as the socket takes; connecting and closing
  // pass one.
  if (!limit) {
    auto received = co_await receiver.recv();
    if (!received) co_return failure("WebSocket operation ended without an outcome");
    co_return std::move(*received);
  }
  runtime::Clock& clock = session->options.clock ? *session->options.clock : runtime::real_clock();
  auto timed = co_await runtime::with_timeout(clock, *limit, receiver.recv());
  if (!timed) {
    // This coroutine does not run on the strand, so the drop is posted there. The lambda holds its
    // own SessionPtr, and the caller gets its error without waiting for the drop.
    asio::post(session->strand, [session] { session->drop_socket(); });
    co_return std::unexpected(WebSocketError{std::move(timeout_text), std::nullopt, true});
  }
  // Two levels to unwrap: the outer one says whether the limit was kept, the inner one whether an
  // outcome was sent at all.
  if (!*timed) co_return failure("WebSocket operation ended without an outcome");
  co_return std::move(**timed);
}

// Path and query as the request line needs them: "/v1/live" with the query "rate=16000" gives
// "/v1/live?rate=16000".
std::string request_target(const UrlParts& parts) {
  std::string target = parts.path.empty() ? "/" : parts.path;
  if (!parts.query.empty()) target += "?" + parts.query;
  return target;
}

// The resolver and the TLS name check get an IPv6 address without brackets, "::1" for "[::1]",
// while the Host header built in upgrade keeps them.
std::string bare_host(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// Copies Beast's response into the type the header exposes. Both the 101 of a successful upgrade
// and a refusal pass through here.
WebSocketHandshakeResponse kept_response(const http::response<http::string_body>& response) {
  WebSocketHandshakeResponse kept;
  kept.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    kept.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  kept.body = response.body();
  return kept;
}

// The peer's close frame is seen as it arrives, inside a pending read: from then on Beast fails
// every write as aborted until that read completes, and such a write is one after closing.
template <class Stream>
void watch_for_peer_close(Session& session, Stream& stream) {
  // Capturing the session by reference is sound because the stream that holds this callback is a
  // member of that session.
  stream.control_callback([&session](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) session.peer_closed = true;
  });
}

// Performs the WebSocket handshake on a stream that is already connected, and encrypted for wss.
// Being a template, it serves both stream types with one body. The stream is a reference into the
// session, which the SessionPtr parameter keeps alive across the co_await.
template <class Stream>
asio::awaitable<WebSocketResult<void>> upgrade(SessionPtr session, Stream& stream, UrlParts parts,
                                               HttpHeaders headers) {
  watch_for_peer_close(*session, stream);
  // Beast stores the decorator and calls it while building the request, so the headers are
  // captured by copy. set replaces a field of the same name: when a name occurs twice in the list,
  // the last value is sent.
  stream.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (const HttpHeader& header : headers) request.set(header.name, header.value);
  }));
  // 64 MiB, or 67,108,864 bytes. A larger message makes the read fail, which read_message reports
  // as a receive error.
  stream.read_message_max(64 * 1024 * 1024);
  const std::string host_header =
      parts.port ? parts.host + ":" + std::to_string(*parts.port) : parts.host;
  http::response<http::string_body> response;
  auto [error] =
      co_await stream.async_handshake(response, host_header, request_target(parts), kUseAwaitable);
  if (error) {
    // The server answered but did not switch protocols, for instance with 401. Its status, headers
    // and body go along in the error, so the caller can tell a refusal from a broken connection.
    if (response.result_int() != 0 && response.result_int() != 101) {
      WebSocketError declined;
      declined.message = "unexpected handshake status " +
                         status_text(static_cast<int>(response.result_int())) + " (" +
                         session->shown_url + ")";
      declined.response = kept_response(response);
      co_return std::unexpected(std::move(declined));
    }
    co_return failure("WebSocket handshake failed (" + session->shown_url +
                      "): " + error.message());
  }
  session->switched = kept_response(response);
  co_return WebSocketResult<void>();
}

// Runs the whole opening in order: name lookup, TCP connect, TLS handshake for wss, then the
// upgrade. The first step that fails ends it with a message naming that step. All of it counts
// against the single limit that connect passes to on_strand.
asio::awaitable<WebSocketResult<void>> open_session(SessionPtr session, UrlParts parts,
                                                    HttpHeaders headers) {
  // on_strand spawned this coroutine on the session's strand, so that is the executor the resolver
  // gets.
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  const std::string host = bare_host(parts.host);
  const int port = parts.port.value_or(parts.scheme == "wss" ? 443 : 80);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(host, std::to_string(port), kUseAwaitable);
  if (resolve_error) {
    co_return failure("connection failed (" + session->shown_url + "): " + resolve_error.message());
  }
  if (parts.scheme == "wss") {
    // The context is set up before the stream is built from it, because an SSL object takes over
    // settings such as the verify mode when it is created. The extra certificates are added to the
    // default ones and do not replace them.
    session->tls = std::make_unique<ssl::context>(ssl::context::tls_client);
    session->tls->set_default_verify_paths();
    session->tls->set_verify_mode(ssl::verify_peer);
    if (auto extra = detail::ExtraCertificates::from_environment()) {
      extra->add_to(session->tls->native_handle());
    }
    session->secure.emplace(session->strand, *session->tls);
  } else {
    session->plain.emplace(session->strand);
  }
  // Tries the resolved endpoints in turn until one accepts, so a host with both IPv6 and IPv4
  // addresses can be reached over either.
  auto [connect_error, ignored] = co_await session->tcp().async_connect(endpoints, kUseAwaitable);
  if (connect_error) {
    co_return failure("connection failed (" + session->shown_url + "): " + connect_error.message());
  }
  if (session->secure) {
    auto& tls_stream = session->secure->next_layer();
    // SNI; the macro of the same name casts in the old style.
    SSL_ctrl(tls_stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host.c_str()));
    // verify_peer alone checks the certificate chain; this also ties the certificate to the host
    // asked for. It has to be in place before the handshake, which is when the check runs.
    tls_stream.set_verify_callback(ssl::host_name_verification(host));
    auto [tls_error] = co_await tls_stream.async_handshake(ssl::stream_base::client, kUseAwaitable);
    if (tls_error) {
      co_return failure("TLS handshake failed (" + session->shown_url +
                        "): " + tls_error.message());
    }
    // The session is copied, not moved, into this call: another argument dereferences the same
    // pointer, and the order in which arguments are evaluated is not fixed.
    co_return co_await upgrade(session, *session->secure, std::move(parts), std::move(headers));
  }
  co_return co_await upgrade(session, *session->plain, std::move(parts), std::move(headers));
}

// Sends data as one complete message. The data is only referenced, so it must outlive the write;
// write_message holds it in its own coroutine frame.
template <class Stream>
asio::awaitable<error_code> write_on(Stream& stream, const std::string& data, bool text) {
  // The stream remembers this setting between messages, so it is set before each write, or a
  // binary message after a text one would go out as text.
  stream.text(text);
  auto [error, count] = co_await stream.async_write(asio::buffer(data), kUseAwaitable);
  (void)count;
  co_return error;
}

asio::awaitable<WebSocketResult<void>> write_message(SessionPtr session, std::string data,
                                                     bool text) {
  // Refuses early what is already known to be pointless. The peer's close can still arrive while
  // the write is waiting, so the error is looked at again afterwards.
  if (session->closing || session->peer_closed) {
    co_return failure("Sending after closing is not allowed");
  }
  // One co_await per branch: g++ 12 destroys the frame of an awaited conditional expression
  // too early.
  error_code error;
  if (session->secure) {
    error = co_await write_on(*session->secure, data, text);
  } else {
    error = co_await write_on(*session->plain, data, text);
  }
  // Once the peer's close was seen, whatever error the write met is a result of closing and gets
  // the same text as the check above. This test has to come before the general one, which would
  // report a send failure.
  if (error == websocket::error::closed || (error && session->peer_closed)) {
    co_return failure("Sending after closing is not allowed");
  }
  if (error) co_return failure("WebSocket send failed: " + error.message());
  co_return WebSocketResult<void>();
}

// What one read left behind in the stream. got_text and reason describe the latest message or
// close, so they are copied out together with the error.
struct ReadOutcome {
  error_code error;
  bool text = false;
  websocket::close_reason reason;
};

template <class Stream>
asio::awaitable<ReadOutcome> read_on(Stream& stream, beast::flat_buffer& buffer) {
  auto [error, count] = co_await stream.async_read(buffer, kUseAwaitable);
  (void)count;
  ReadOutcome outcome;
  outcome.error = error;
  outcome.text = stream.got_text();
  outcome.reason = stream.reason();
  co_return outcome;
}

asio::awaitable<WebSocketResult<std::optional<WebSocketMessage>>> read_message(SessionPtr session) {
  // The close or the end was already reported; further calls keep answering nullopt.
  if (session->ended) co_return std::optional<WebSocketMessage>();
  // async_read appends to the buffer. Without the clear, each message would begin with the bytes
  // of the one before.
  session->buffer.clear();
  ReadOutcome read;
  if (session->secure) {
    read = co_await read_on(*session->secure, session->buffer);
  } else {
    read = co_await read_on(*session->plain, session->buffer);
  }
  // Beast ends a read with this error once the closing handshake is done. It is passed on as a
  // message of kind close, not as a failure, and the next receive gives nullopt.
  if (read.error == websocket::error::closed) {
    session->ended = true;
    session->peer_closed = true;
    WebSocketMessage message;
    message.kind = WebSocketMessageKind::close;
    // A frame without a status code leaves close_code empty; one with 1000 sets it to 1000.
    if (read.reason.code != websocket::close_code::none) {
      message.close_code = static_cast<std::uint16_t>(read.reason.code);
    }
    message.close_reason = std::string(read.reason.reason.data(), read.reason.reason.size());
    co_return message;
  }
  // The peer went away without a close frame: eof is the plain end of the stream, stream_truncated
  // a TLS connection cut without its own closing notice. Both count as the end, not as an error.
  if (read.error == asio::error::eof || read.error == asio::ssl::error::stream_truncated) {
    session->ended = true;
    co_return std::optional<WebSocketMessage>();
  }
  if (read.error) co_return failure("WebSocket receive failed: " + read.error.message());
  WebSocketMessage message;
  message.kind = read.text ? WebSocketMessageKind::text : WebSocketMessageKind::binary;
  message.data = beast::buffers_to_string(session->buffer.data());
  co_return message;
}

// async_close sends the close frame and then reads, discarding messages, until the peer's close
// frame arrives. A peer that never answers is cut off by the close timeout in on_strand.
template <class Stream>
asio::awaitable<error_code> close_on(Stream& stream, websocket::close_reason reason) {
  auto [error] = co_await stream.async_close(reason, kUseAwaitable);
  co_return error;
}

// A reason without a code makes a close frame without a payload.
asio::awaitable<WebSocketResult<void>> close_session_with(SessionPtr session,
                                                          websocket::close_reason reason) {
  // A second close does not wait for the first one to finish.
  if (session->closing) co_return WebSocketResult<void>();
  // Set before the first co_await: while the close is waiting, other operations can run on the
  // strand, and a write among them must already be refused.
  session->closing = true;
  error_code error;
  if (session->secure) {
    error = co_await close_on(*session->secure, reason);
  } else {
    error = co_await close_on(*session->plain, reason);
  }
  // An aborted close counts as done. A pending read that is handling the peer's close frame makes
  // it end this way, and so does dropping the socket.
  if (error && error != asio::error::operation_aborted) {
    co_return failure("WebSocket close failed: " + error.message());
  }
  co_return WebSocketResult<void>();
}

asio::awaitable<WebSocketResult<void>> close_session(SessionPtr session) {
  co_return co_await close_session_with(std::move(session), websocket::close_code::normal);
}

asio::awaitable<WebSocketResult<void>> close_session_without_code(SessionPtr session) {
  co_return co_await close_session_with(std::move(session), websocket::close_reason());
}

// Built outside the coroutines that run them: g++ 12 mishandles lambda captures written inside a
// coroutine.
Operation<void> open_operation(UrlParts parts, HttpHeaders headers) {
  // open_session takes parts and headers by value, so its frame holds its own copies and does not
  // depend on this lambda staying alive.
  return [parts = std::move(parts), headers = std::move(headers)](SessionPtr session) {
    return open_session(std::move(session), parts, headers);
  };
}

Operation<void> write_operation(std::string data, bool text) {
  return [data = std::move(data), text](SessionPtr session) {
    return write_message(std::move(session), data, text);
  };
}

}  // namespace

// What the copies of a connection have in common. When the last one goes, the destructor drops the
// socket without sending a close frame; a caller that wants the closing handshake must await close
// first.
struct WebSocketConnection::Shared {
  explicit Shared(SessionPtr with_session) : session(std::move(with_session)) {}
  ~Shared() {
    // The last handle may go on a thread outside the strand, so the drop is posted. The captured
    // pointer keeps the session alive until it has run.
    asio::post(session->strand, [session = session] { session->drop_socket(); });
  }
  SessionPtr session;
};

// Checks the URL, gives the new session a strand of its own and runs open_session there under the
// connect timeout. Only a successful opening is wrapped in Shared; after a failure the session
// goes away with its last SessionPtr.
asio::awaitable<WebSocketResult<WebSocketConnection>> WebSocketConnection::connect(
    std::string url, HttpHeaders headers, WebSocketOptions options) {
  const std::string shown = url_for_messages(url);
  auto parts = parse_url(url);
  if (!parts || (parts->scheme != "ws" && parts->scheme != "wss")) {
    co_return failure("invalid WebSocket URL (" + shown + ")");
  }
  // Keys and audio go over this connection: plain text may not leave the machine.
  if (parts->scheme == "ws" && !is_loopback_host(parts->host)) {
    co_return failure("ws:// is allowed only for this machine; use wss://");
  }
  const auto executor = co_await asio::this_coro::executor;
  auto session = std::make_shared<Session>(asio::make_strand(executor));
  session->shown_url = shown;
  session->options = options;
  Operation<void> open = open_operation(*parts, std::move(headers));
  auto opened = co_await on_strand<void>(session, std::move(open), options.connect_timeout,
                                         "WebSocket connection timed out (" + shown + ")");
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return WebSocketConnection(std::make_shared<Shared>(std::move(session)));
}

// The reference points into the shared session and holds only while some handle to this connection
// exists.
const WebSocketHandshakeResponse& WebSocketConnection::handshake_response() const {
  return shared_->session->switched;
}

asio::awaitable<WebSocketResult<void>> WebSocketConnection::send_text(std::string text) const {
  Operation<void> write = write_operation(std::move(text), true);
  co_return co_await on_strand<void>(shared_->session, std::move(write), std::nullopt, "");
}

asio::awaitable<WebSocketResult<void>> WebSocketConnection::send_binary(std::string bytes) const {
  Operation<void> write = write_operation(std::move(bytes), false);
  co_return co_await on_strand<void>(shared_->session, std::move(write), std::nullopt, "");
}

asio::awaitable<WebSocketResult<std::optional<WebSocketMessage>>> WebSocketConnection::receive()
    const {
  // A waiting read does not occupy the strand: it is suspended between socket events, which lets a
  // send from another task run meanwhile.
  Operation<std::optional<WebSocketMessage>> read = read_message;
  co_return co_await on_strand<std::optional<WebSocketMessage>>(shared_->session, std::move(read),
                                                                std::nullopt, "");
}

asio::awaitable<WebSocketResult<void>> WebSocketConnection::close() const {
  Operation<void> close = close_session;
  // When the limit runs out, the caller gets an error with timed_out set and the socket is
  // dropped.
  co_return co_await on_strand<void>(
      shared_->session, std::move(close), shared_->session->options.close_timeout,
      "WebSocket close timed out (" + shared_->session->shown_url + ")");
}

asio::awaitable<WebSocketResult<void>> WebSocketConnection::close_without_code() const {
  Operation<void> close = close_session_without_code;
  co_return co_await on_strand<void>(
      shared_->session, std::move(close), shared_->session->options.close_timeout,
      "WebSocket close timed out (" + shared_->session->shown_url + ")");
}

}  // namespace murmurpad::net
