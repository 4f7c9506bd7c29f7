// The one translation unit that includes cpp-httplib.
#include "support/http_stand_in.hpp"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_ca.hpp"

namespace murmurpad::testing {

namespace {

// Changes A to Z only and ignores the locale, so other bytes compare exactly.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The port in host byte order of the socket's own end, or of the other end with `peer`. Gives -1
// when the call fails, as it does for the peer of a listening socket, or when the address is not
// an IP one.
int socket_port(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(fd, raw, &size) : getsockname(fd, raw, &size)) != 0) return -1;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return -1;
}

// The server's side of its accepted connections: sockets of this process whose local port is
// the server's port and that have a peer. The client sockets of the same process have the
// server's port as their peer port instead, so they never match.
std::vector<int> accepted_sockets(int server_port, int peer_port = -1) {
  // Plain descriptor numbers that the server still owns: callers may poll them or shut them down,
  // but must not close them.
  std::vector<int> sockets;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return sockets;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that reads this very
    // directory.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat info {};
    if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    if (socket_port(static_cast<int>(fd), false) != server_port) continue;
    const int peer = socket_port(static_cast<int>(fd), true);
    // The listening socket shares the local port but has no peer, so it drops out here. A negative
    // `peer_port` accepts every peer.
    if (peer < 0 || (peer_port >= 0 && peer != peer_port)) continue;
    sockets.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  return sockets;
}

// What one method and path answer with: either the list, walked by `next`, or the responder, which
// takes precedence when set. Used under the mutex of Impl.
struct Script {
  std::vector<StandInReply> replies;
  std::size_t next = 0;
  HttpStandIn::Responder responder;
};

}  // namespace

StandInReply StandInReply::text(std::string body, int status) {
  StandInReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

StandInReply StandInReply::json(std::string body, int status) {
  StandInReply reply = text(std::move(body), status);
  reply.content_type = "application/json";
  return reply;
}

StandInReply StandInReply::encoded(std::string body, BodyEncoding encoding) {
  // A content type httplib never compresses on its own, so the coding is exactly ours.
  StandInReply reply = text(std::move(body));
  reply.content_type = "application/octet-stream";
  reply.encoding = encoding;
  return reply;
}

// The chunks themselves select the streaming branch in handle(), so an empty list does not stream.
StandInReply StandInReply::streamed(std::vector<std::string> chunks,
                                    std::chrono::milliseconds delay, std::string content_type) {
  StandInReply reply;
  reply.chunks = std::move(chunks);
  reply.chunk_delay = delay;
  reply.content_type = std::move(content_type);
  return reply;
}

StandInReply StandInReply::broken_off(std::string body, std::size_t sent_bytes, int status) {
  StandInReply reply = json(std::move(body), status);
  // The limit is held to the body size, so that the later write cannot run past the end: 25 bytes
  // asked of a 10-byte body become 10.
  reply.break_off_after = std::min(sent_bytes, reply.body.size());
  return reply;
}

StandInReply StandInReply::stalled() {
  StandInReply reply;
  reply.stall = true;
  return reply;
}

// Compares names without regard to ASCII case and gives the first match. A header sent with an
// empty value yields an empty string, an absent one nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

// The state shared by the test's thread, the listener thread and one thread for each connection.
// Scripts, recorded requests and the three counters are guarded by `mutex`, and their growth is
// announced through `changed`; the two atomic flags are read without the lock.
struct HttpStandIn::Impl {
  // Runs each connection on a thread of its own, so a stalled request never blocks others,
  // and counts connections as they are accepted and closed.
  class ConnectionThreads final : public httplib::TaskQueue {
   public:
    explicit ConnectionThreads(Impl& impl) : impl_(impl) {}

    // httplib hands over one job per accepted connection, and the job lasts as long as the
    // connection, through all its kept-alive requests. That is why its return counts as the
    // closing.
    void enqueue(std::function<void()> fn) override {
      impl_.count(impl_.accepted);
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, fn = std::move(fn)] {
        fn();
        impl_.count(impl_.closed);
      });
    }

    // httplib calls this as its listening loop ends, so the listener finishes only after every
    // connection thread has. stop() therefore has to end open connections before it can join the
    // listener.
    void shutdown() override {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      for (auto& thread : threads) thread.join();
    }

   private:
    Impl& impl_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
  };

  std::unique_ptr<httplib::Server> server;
  std::string scheme;
  int port = 0;
  std::thread listener;
  std::atomic<bool> listener_done{false};
  // Set first in stop(), so that stalled requests give up and delays between chunks not yet begun
  // are left out.
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Script> scripts;
  std::vector<RecordedRequest> requests;
  // These only grow. A stalled request whose client leaves counts in `dropped` first and, once its
  // connection thread ends, in `closed` as well.
  std::size_t accepted = 0;
  std::size_t closed = 0;
  std::size_t dropped = 0;

  // `counter` has to be one of the members guarded by `mutex`. Raising it under the lock keeps a
  // waiter from missing the change between its check and its sleep.
  void count(std::size_t& counter) {
    {
      std::lock_guard lock(mutex);
      ++counter;
    }
    changed.notify_all();
  }

  // `done` runs with `mutex` held, so it has to read the members directly: calling requests() or
  // another locking getter from it would deadlock. True at once if the condition already holds,
  // false if it still fails at the timeout.
  bool wait_until(std::chrono::milliseconds timeout, const std::function<bool()>& done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
  }

  // Handlers and options are set before the listener thread starts, and the port is known before
  // then too, so base_url() is valid as soon as the constructor returns.
  void start(std::unique_ptr<httplib::Server> with_server, std::string with_scheme) {
    server = std::move(with_server);
    scheme = std::move(with_scheme);
    if (!server->is_valid()) throw std::runtime_error("stand-in server could not be set up");
    // The server takes ownership of the queue and deletes it when listening ends.
    server->new_task_queue = [this] { return new ConnectionThreads(*this); };
    // httplib closes a kept-alive connection after this many requests; a high limit keeps that
    // from disturbing the connection counts of a test.
    server->set_keep_alive_max_count(1000);
    // A reply goes out in more than one write; without this the later ones wait for the client's
    // delayed acknowledgement (40 ms on a kept-alive connection), which no real service adds.
    server->set_tcp_nodelay(true);
    const auto plain = [this](const httplib::Request& request, httplib::Response& response) {
      handle(request, response, record(request));
    };
    // With a content reader httplib leaves the body unread, so it is pulled here in full before
    // the request is recorded and answered.
    const auto with_body = [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
      RecordedRequest recorded = record(request);
      if (request.is_multipart_form_data()) {
        // The first callback opens a part and the second may run several times for it, so the data
        // is appended to the part opened last.
        reader(
            [&](const httplib::MultipartFormData& part) {
              recorded.parts.push_back({part.name, part.filename, part.content_type, {}});
              return true;
            },
            [&](const char* data, size_t size) {
              recorded.parts.back().content.append(data, size);
              return true;
            });
      } else {
        reader([&](const char* data, size_t size) {
          recorded.body.append(data, size);
          return true;
        });
      }
      handle(request, response, std::move(recorded));
    };
    // Matches every path, so that unscripted requests are recorded too and get the 404 of
    // pick_reply().
    const std::string any = "(.*)";
    server->Get(any, plain);
    server->Options(any, plain);
    server->Post(any, with_body);
    server->Put(any, with_body);
    server->Patch(any, with_body);
    server->Delete(any, with_body);
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("stand-in server could not bind 127.0.0.1");
    listener = std::thread([this] {
      server->listen_after_bind();
      listener_done = true;
    });
    // Waits until the server accepts connections, because httplib's stop() has no effect on one
    // that is not running yet. `listener_done` ends the wait if listening fails straight away.
    while (!server->is_running() && !listener_done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void stop() {
    stopping = true;
    server->stop();
    // Idle keep-alive connections would hold the server for seconds; end them, and any that
    // were accepted meanwhile, until the listener has finished.
    while (!listener_done) {
      // Shutting down rather than closing wakes the thread that reads the socket and leaves the
      // descriptor for httplib to close.
      for (int fd : accepted_sockets(port)) ::shutdown(fd, SHUT_RDWR);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    listener.join();
  }

  // Copies what is needed, since the httplib request ends with its handler. `path` lacks the query
  // and `target` keeps it: for "/v1/items?page=2" a script is looked up under "/v1/items".
  static RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    for (const auto& [name, value] : request.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      recorded.headers.emplace_back(name, value);
    }
    recorded.body = request.body;
    return recorded;
  }

  // Records the request before choosing its reply, so wait_for_requests() can return while the
  // answer is still on its way.
  StandInReply pick_reply(const RecordedRequest& recorded) {
    std::unique_lock lock(mutex);
    requests.push_back(recorded);
    const auto it = scripts.find({recorded.method, recorded.path});
    if (it == scripts.end()) {
      lock.unlock();
      changed.notify_all();
      return StandInReply::text("no reply scripted for " + recorded.method + " " + recorded.path,
                                404);
    }
    Script& script = it->second;
    StandInReply reply;
    Responder responder = script.responder;
    if (!responder) {
      // The last reply repeats once the list is used up: with two replies, `next` values 0, 1, 2,
      // 3 pick 0, 1, 1, 1.
      reply = script.replies.at(std::min(script.next, script.replies.size() - 1));
      ++script.next;
    }
    lock.unlock();
    changed.notify_all();
    return responder ? responder(recorded) : reply;
  }

  // The first matching kind wins: stalled, chunked, broken off, then a complete body. Only the
  // last applies the content encoding.
  void handle(const httplib::Request& request, httplib::Response& response,
              RecordedRequest recorded) {
    StandInReply reply = pick_reply(recorded);
    if (reply.stall) {
      wait_for_disconnect(request.remote_port);
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.chunks.empty()) {
      // httplib calls the provider after handle() has returned, so the reply is captured by value.
      // The shared counter lets the constant closure step through the chunks, one for each call.
      auto next = std::make_shared<std::size_t>(0);
      response.set_chunked_content_provider(
          reply.content_type, [this, reply, next](size_t, httplib::DataSink& sink) {
            const std::size_t index = (*next)++;
            if (reply.before_chunk) reply.before_chunk(index);
            // There is no pause before the first chunk: three chunks with a delay of 100 ms take
            // about 200 ms.
            if (index > 0 && reply.chunk_delay.count() > 0 && !stopping) {
              std::this_thread::sleep_for(reply.chunk_delay);
            }
            sink.write(reply.chunks[index].data(), reply.chunks[index].size());
            // Ends the stream with the last chunk; without it the provider would be called again
            // with an index past the end.
            if (index + 1 == reply.chunks.size()) sink.done();
            return true;
          });
      return;
    }
    if (reply.break_off_after) {
      // Announces the full length but stops early. With a body of 100 bytes and a limit of 40, the
      // first call writes 40 and the second, at offset 40, returns false, so httplib gives up the
      // connection with 60 bytes owing. A limit of 0 sends the headers alone.
      response.set_content_provider(reply.body.size(), reply.content_type,
                                    [body = reply.body, sent = *reply.break_off_after](
                                        size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset < sent)
                                        sink.write(body.data() + offset, sent - offset);
                                      return offset < sent;
                                    });
      return;
    }
    if (reply.encoding != BodyEncoding::identity) {
      response.set_header("Content-Encoding", std::string(content_encoding_name(reply.encoding)));
    }
    response.set_content(encode_body(reply.body, reply.encoding), reply.content_type);
  }

  // Holds a stalled request until its client goes away or the server stops.
  void wait_for_disconnect(int peer_port) {
    const auto sockets = accepted_sockets(port, peer_port);
    // The client has already gone and its socket is no longer found; this is not counted as
    // dropped.
    if (sockets.empty()) return;
    // Asks only for the peer's hang-up, so further data from the client does not end the stall.
    pollfd watch{sockets.front(), POLLRDHUP, 0};
    while (!stopping) {
      watch.revents = 0;
      // The 10 ms limit lets the loop notice `stopping` soon; leaving that way counts nothing.
      if (poll(&watch, 1, 10) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        count(dropped);
        return;
      }
    }
  }
};

HttpStandIn::HttpStandIn() : impl_(std::make_unique<Impl>()) {
  impl_->start(std::make_unique<httplib::Server>(), "http");
}

HttpStandIn::HttpStandIn(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
  impl_->start(std::make_unique<httplib::SSLServer>(ca.server_cert_file().c_str(),
                                                    ca.server_key_file().c_str()),
               "https");
}

// Has to finish before Impl is destroyed: the listener and connection threads use its members, and
// destroying a thread that was not joined would end the program.
HttpStandIn::~HttpStandIn() {
  impl_->stop();
}

// Replaces an earlier script for the same method and path and starts again at its first reply. An
// empty list is refused because pick_reply() takes the last reply as its fallback.
void HttpStandIn::on(std::string method, std::string path, std::vector<StandInReply> replies) {
  if (replies.empty()) throw std::invalid_argument("a script needs at least one reply");
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}] = Script{std::move(replies), 0, nullptr};
}

void HttpStandIn::on(std::string method, std::string path, StandInReply reply) {
  on(std::move(method), std::move(path), std::vector<StandInReply>{std::move(reply)});
}

void HttpStandIn::on(std::string method, std::string path, Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}] = Script{{}, 0, std::move(responder)};
}

std::string HttpStandIn::base_url() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

// Needs no lock, as the port does not change after construction.
int HttpStandIn::port() const {
  return impl_->port;
}

// A copy taken under the lock, so it stays valid while further requests arrive.
std::vector<RecordedRequest> HttpStandIn::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t HttpStandIn::accepted_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t HttpStandIn::closed_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

std::size_t HttpStandIn::dropped_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

// `count` is a total since construction, not a number of new requests, and more than that also
// satisfies it.
bool HttpStandIn::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] { return impl_->requests.size() >= count; });
}

bool HttpStandIn::wait_for_closed_connections(std::size_t count,
                                              std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] { return impl_->closed >= count; });
}

// Covers only clients that left during a stalled reply; other ended connections show up in
// closed_connections().
bool HttpStandIn::wait_for_dropped_connections(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] { return impl_->dropped >= count; });
}

}  // namespace murmurpad::testing
