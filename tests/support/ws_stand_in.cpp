/*
 * Runs a small blocking server: one thread accepts connections and hands each to a session thread,
 * which reads the HTTP request and then takes one of four ways: a plain HTTP answer, a stall, a
 * refusal or a WebSocket frame loop. Tests steer it through setters that write shared state and
 * read its recordings from the same state; one mutex guards both, and a condition variable
 * announces changes. Sessions copy settings and scripts under the lock and call the scripts
 * without it. Destroying the object shuts the sockets down to wake blocked threads, then joins
 * them.
 */
#include "support/ws_stand_in.hpp"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "support/test_ca.hpp"

namespace murmurpad::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Names compare without regard to case, as HTTP has them; of repeated headers the first wins.
std::optional<std::string> WsHandshake::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return value;
  }
  return std::nullopt;
}

struct WsStandIn::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Set before start() or left null for plain ws; the threads read it without the lock.
  std::unique_ptr<ssl::context> tls;
  std::thread accept_thread;

  // Guards the flags, settings and recordings declared below, which the test's thread and the
  // server's threads share.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<std::thread> sessions;
  std::vector<int> open_sockets;
  std::vector<WsHandshake> handshakes;
  std::vector<WsFrame> frames;
  std::size_t connections = 0;
  Responder responder;
  struct Rejection {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  std::optional<Rejection> rejection;
  std::function<WsHttpReply(const WsHandshake&)> http_responder;
  std::vector<WsHandshake> http_requests;
  bool stall_upgrade = false;
  std::optional<std::size_t> read_limit;
  bool small_receive_buffer = false;

  void wait_until_stopped() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopping; });
  }

  template <class Stream>
  void serve(Stream& ws, std::size_t connection) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(ws.next_layer(), buffer, request);
    WsHandshake handshake;
    handshake.target = std::string(request.target());
    for (const auto& field : request) {
      handshake.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (!websocket::is_upgrade(request)) return answer_http(ws, std::move(handshake));
    std::optional<Rejection> reject;
    bool stall = false;
    {
      // One locked step records the request and copies the settings, so a later setter call
      // changes the next upgrade, not this one. A stall wins over a rejection when both are set.
      const std::lock_guard lock(mutex);
      handshakes.push_back(std::move(handshake));
      reject = rejection;
      stall = stall_upgrade;
    }
    changed.notify_all();
    if (stall) return wait_until_stopped();
    if (reject) {
      http::response<http::string_body> response{static_cast<http::status>(reject->status), 11};
      response.set(http::field::content_type, "text/plain");
      // set() replaces a field of the same name, so a Content-Type given by the test takes the
      // place of text/plain.
      for (const auto& [name, value] : reject->headers) response.set(name, value);
      response.body() = reject->body;
      response.prepare_payload();
      http::write(ws.next_layer(), response);
      return;
    }
    ws.accept(request);
    for (std::size_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex);
        // The limit is looked at before a read: with 2, frames 0 and 1 are read and the session
        // waits here at index 2, leaving later data in the socket. The predicate rechecks it under
        // the lock, so a reset limit or a stop ends the wait.
        if (read_limit && index >= *read_limit) {
          changed.wait(lock, [&] { return stopping || !read_limit || index < *read_limit; });
          if (stopping) return;
        }
      }
      beast::flat_buffer message;
      beast::error_code error;
      ws.read(message, error);
      WsFrame frame;
      frame.at = std::chrono::steady_clock::now();
      frame.connection = connection;
      // A close from the client is recorded as a frame with empty bytes; other read errors end the
      // session unrecorded.
      if (error == websocket::error::closed) {
        frame.kind = WsFrame::Kind::close;
      } else if (error) {
        return;
      } else {
        frame.kind = ws.got_text() ? WsFrame::Kind::text : WsFrame::Kind::binary;
        frame.bytes = beast::buffers_to_string(message.data());
      }
      Responder respond;
      {
        const std::lock_guard lock(mutex);
        frames.push_back(frame);
        // Copied so the script runs without the lock and can read the recordings without a
        // deadlock. The frame is recorded first, so a test that has seen the reply also finds the
        // frame.
        respond = responder;
      }
      changed.notify_all();
      if (frame.kind == WsFrame::Kind::close) return;
      if (!respond) continue;
      for (const WsReply& reply : respond(frame, index)) {
        switch (reply.kind) {
          case WsReply::Kind::text:
          case WsReply::Kind::binary:
            ws.text(reply.kind == WsReply::Kind::text);
            ws.write(asio::buffer(reply.bytes));
            break;
          case WsReply::Kind::close: {
            websocket::close_reason reason;
            reason.code = reply.close_code;
            reason.reason = reply.bytes;
            ws.close(reason);
            break;
          }
          case WsReply::Kind::close_without_code:
            ws.close(websocket::close_reason());
            break;
          case WsReply::Kind::drop:
            // Leaving destroys the stream, and with it the socket, without a close frame.
            return;
        }
      }
    }
  }

  template <class Stream>
  void answer_http(Stream& ws, WsHandshake request) {
    std::function<WsHttpReply(const WsHandshake&)> respond;
    {
      const std::lock_guard lock(mutex);
      http_requests.push_back(request);
      respond = http_responder;
    }
    changed.notify_all();
    const WsHttpReply reply = respond ? respond(request) : WsHttpReply{404, "no HTTP here"};
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    response.set(http::field::content_type, "application/json");
    response.body() = reply.body;
    // One request per connection: the session ends after this answer, and the header tells the
    // client so.
    response.keep_alive(false);
    response.prepare_payload();
    http::write(ws.next_layer(), response);
  }

  // The socket leaves the shutdown list before it is closed, so a stop never touches a reused
  // descriptor.
  void forget_socket(int fd) {
    const std::lock_guard lock(mutex);
    std::erase(open_sockets, fd);
  }

  template <class Stream>
  void serve_and_forget(Stream& ws, int fd, std::size_t connection) {
    try {
      // The plain stream has no TLS layer to shake hands with, so this branch must not even
      // compile for it.
      if constexpr (!std::is_same_v<Stream, websocket::stream<tcp::socket>>) {
        ws.next_layer().handshake(ssl::stream_base::server);
      }
      serve(ws, connection);
    } catch (const std::exception&) {
      // The client went away or the test ended; what arrived is recorded.
    }
    // Reached after an exception too; the stream belongs to the caller and is still open here.
    forget_socket(fd);
  }

  void run_session(tcp::socket socket, std::size_t connection) {
    const int fd = socket.native_handle();
    if (tls) {
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), *tls);
      serve_and_forget(ws, fd, connection);
    } else {
      websocket::stream<tcp::socket> ws(std::move(socket));
      serve_and_forget(ws, fd, connection);
    }
  }

  void accept_loop() {
    for (;;) {
      beast::error_code error;
      tcp::socket socket(io);
      acceptor.accept(socket, error);
      // The check under the lock pairs with the destructor: once `stopping` is set, no session is
      // added.
      const std::lock_guard lock(mutex);
      if (stopping || error) return;
      if (small_receive_buffer) {
        socket.set_option(asio::socket_base::receive_buffer_size(65536), error);
      }
      const std::size_t connection = connections++;
      // Taken before the move below, which leaves this socket without its descriptor.
      open_sockets.push_back(socket.native_handle());
      sessions.emplace_back([this, connection, s = std::move(socket)]() mutable {
        run_session(std::move(s), connection);
      });
    }
  }

  void start() {
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 has the system pick a free port; url() reads it back from the acceptor.
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    accept_thread = std::thread([this] { accept_loop(); });
  }

  ~Impl() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
      ::shutdown(acceptor.native_handle(), SHUT_RDWR);
      for (int fd : open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    changed.notify_all();
    // The accept thread goes first, so the session list can't grow while it is walked. The lock is
    // released by now because ending sessions need it in forget_socket().
    accept_thread.join();
    for (auto& session : sessions) session.join();
  }
};

WsStandIn::WsStandIn() : impl_(std::make_unique<Impl>()) { impl_->start(); }

WsStandIn::WsStandIn(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
  impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
  impl_->tls->use_certificate_chain_file(ca.server_cert_file().string());
  impl_->tls->use_private_key_file(ca.server_key_file().string(), ssl::context::pem);
  impl_->start();
}

// Defined here, where Impl is complete, as unique_ptr needs; blocks until the threads are joined.
WsStandIn::~WsStandIn() = default;

std::string WsStandIn::url() const {
  return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" +
         std::to_string(impl_->acceptor.local_endpoint().port());
}

std::string WsStandIn::http_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(impl_->acceptor.local_endpoint().port());
}

// Takes effect from the next frame a session records; one already being answered keeps its copy.
void WsStandIn::on_frame(Responder responder) {
  const std::lock_guard lock(impl_->mutex);
  impl_->responder = std::move(responder);
}

void WsStandIn::reject_upgrade(int status, std::string body,
                               std::vector<std::pair<std::string, std::string>> headers) {
  const std::lock_guard lock(impl_->mutex);
  impl_->rejection = Impl::Rejection{status, std::move(body), std::move(headers)};
}

void WsStandIn::on_http(std::function<WsHttpReply(const WsHandshake& request)> responder) {
  const std::lock_guard lock(impl_->mutex);
  impl_->http_responder = std::move(responder);
}

std::vector<WsHandshake> WsStandIn::http_requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->http_requests;
}

void WsStandIn::stall_upgrade() {
  const std::lock_guard lock(impl_->mutex);
  impl_->stall_upgrade = true;
}

void WsStandIn::stop_reading_after(std::size_t frames) {
  const std::lock_guard lock(impl_->mutex);
  impl_->read_limit = frames;
}

void WsStandIn::resume_reading() {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->read_limit.reset();
  }
  impl_->changed.notify_all();
}

void WsStandIn::use_small_receive_buffer() {
  const std::lock_guard lock(impl_->mutex);
  impl_->small_receive_buffer = true;
}

std::vector<WsHandshake> WsStandIn::handshakes() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->handshakes;
}

std::vector<WsFrame> WsStandIn::frames() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

// Counts a connection once accepted, before its TLS handshake or request.
std::size_t WsStandIn::connections() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// Counts the frames of all connections together, closes included: two texts and a close satisfy a
// count of 3. False on timeout.
bool WsStandIn::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->frames.size() >= count; });
}

}  // namespace murmurpad::testing
