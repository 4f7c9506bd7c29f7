// The Asio side of the HTTP client: awaitable operations whose completions are handed from the
// engine thread to the awaiting coroutine's executor, with cancellation wired to the engine.
#include "net/http_client.hpp"

#include <fmt/format.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "net/curl_engine.hpp"
#include "net/extra_ca.hpp"
#include "net/url.hpp"

namespace asio = boost::asio;

// GCC 12 mistakes Asio's recycling frame allocator (aligned_alloc behind operator new, with
// the matching operator delete) for a mismatched pair once both are inlined into a coroutine.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::net {

namespace detail {

namespace {

// A stream pauses its transfer when this much body is read but not yet taken by the caller.
constexpr std::size_t kStreamBufferLimit = 1 << 20;

using ChunkResult = HttpResult<std::optional<std::string>>;

HttpError cancelled_error(std::string_view url) {
  return HttpError{HttpErrorKind::cancelled,
                   fmt::format("request cancelled ({})", url_for_messages(url)), std::nullopt};
}

HttpError status_error(HttpResponse response) {
  std::string message =
      fmt::format("HTTP status {} ({})", response.status_text(), url_for_messages(response.url));
  return HttpError{HttpErrorKind::status, std::move(message), std::move(response)};
}

// A body that broke off keeps the response's status and headers on the error, so the caller can
// still tell what answered.
void attach_head(HttpError& error, HttpResponse head) {
  head.body.clear();
  error.response = std::move(head);
}

// What the engine thread owns (observers, completions) refers to the engine weakly: the last
// strong reference must never be dropped there, where the engine cannot join its own thread.
std::function<void()> canceller(std::weak_ptr<CurlEngine> engine, TransferId id) {
  return [engine = std::move(engine), id] {
    if (auto strong = engine.lock()) strong->cancel(id);
  };
}

class Abandonable {
 public:
  virtual ~Abandonable() = default;
  virtual void abandon() = 0;
};

// Knows the completions still pending for one execution context. When the context shuts down
// (an io_context being destroyed with requests in flight), their handlers are destroyed there,
// the way the context destroys its own pending operations, and their transfers are stopped; a
// late transfer result then has nowhere to go instead of reaching a freed context.
class CompletionRegistry final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit CompletionRegistry(asio::execution_context& context) : service(context) {}

  bool add(const std::shared_ptr<Abandonable>& entry) {
    std::lock_guard lock(mutex_);
    if (shut_down_) return false;
    entries_.emplace(entry.get(), entry);
    return true;
  }

  void remove(Abandonable* entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(entry);
  }

 private:
  void shutdown() override {
    std::unordered_map<Abandonable*, std::weak_ptr<Abandonable>> entries;
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
      entries.swap(entries_);
    }
    for (auto& [raw, weak] : entries) {
      if (auto entry = weak.lock()) entry->abandon();
    }
  }

  std::mutex mutex_;
  std::unordered_map<Abandonable*, std::weak_ptr<Abandonable>> entries_;
  bool shut_down_ = false;
};

// The one-shot completion of an awaiting operation. `complete` may be called from any thread
// (the engine thread, mostly); it posts the handler to the handler's own executor.
template <class T>
class Completion final : public Abandonable {
 public:
  // `on_cancel` runs when the handler's cancellation slot fires, and when the handler's
  // context shuts down with the operation pending.
  template <class Handler>
  static std::shared_ptr<Completion> make(Handler handler, std::function<void()> on_cancel) {
    auto completion = std::shared_ptr<Completion>(new Completion());
    const asio::any_io_executor executor = asio::get_associated_executor(handler);
    // Pending operations keep the context's run() going, as Asio's own operations do.
    completion->work_ = asio::prefer(executor, asio::execution::outstanding_work.tracked);
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([on_cancel](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) on_cancel();
      });
    }
    completion->handler_ = [handler = std::move(handler)](T value) mutable {
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(std::move(value));
    };
    completion->on_cancel_ = std::move(on_cancel);
    auto& registry =
        asio::use_service<CompletionRegistry>(asio::query(executor, asio::execution::context));
    // A context that is already shutting down still exists; the posted handler is destroyed
    // with its queue.
    if (registry.add(completion)) completion->registry_ = &registry;
    return completion;
  }

  void complete(T value) {
    std::lock_guard lock(mutex_);
    if (!handler_) return;
    if (registry_ != nullptr) std::exchange(registry_, nullptr)->remove(this);
    // The tracked executor travels with the handler and is released on the handler's own
    // thread. Released here instead, it could reach a context that the handler has already
    // let finish and be destroyed (or one built anew at the same address).
    const auto untracked = asio::prefer(work_, asio::execution::outstanding_work.untracked);
    asio::post(untracked, [handler = std::exchange(handler_, nullptr),
                           work = std::exchange(work_, asio::any_io_executor()),
                           value = std::move(value)]() mutable { handler(std::move(value)); });
  }

  void abandon() override {
    std::move_only_function<void(T)> handler;
    asio::any_io_executor work;
    {
      std::lock_guard lock(mutex_);
      handler = std::exchange(handler_, nullptr);
      work = std::exchange(work_, asio::any_io_executor());
      registry_ = nullptr;
    }
    if (handler && on_cancel_) on_cancel_();
    // The handler (and with it the waiting coroutine) is destroyed here, outside the lock.
  }

 private:
  Completion() = default;

  std::mutex mutex_;
  std::move_only_function<void(T)> handler_;
  asio::any_io_executor work_;
  CompletionRegistry* registry_ = nullptr;
  std::function<void()> on_cancel_;
};

// Runs an operation started by `initiation` on the calling coroutine. Cancellation arrives as
// an error value from the operation, never as an exception, so the coroutine's exception
// setting is suspended around the wait and restored afterwards.
template <class T, class Initiation>
asio::awaitable<T> await_operation(Initiation initiation) {
  const bool throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  T result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      std::move(initiation), asio::use_awaitable);
  co_await asio::this_coro::throw_if_cancelled(throws);
  co_return result;
}

bool is_cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

// Collects a whole response for HttpClient::send.
class BufferedObserver final : public TransferObserver {
 public:
  BufferedObserver(const std::shared_ptr<CurlEngine>&, TransferId, bool error_for_status)
      : error_for_status_(error_for_status) {}

  // Set before the transfer starts.
  void set_completion(std::shared_ptr<Completion<HttpResult<HttpResponse>>> completion) {
    completion_ = std::move(completion);
  }

  void on_head(HttpResponse head) override { response_ = std::move(head); }

  bool on_body(std::string_view chunk) override {
    response_.body.append(chunk);
    return true;
  }

  void on_done(std::optional<HttpError> error) override {
    if (error) {
      if (error->kind == HttpErrorKind::body) attach_head(*error, std::move(response_));
      completion_->complete(std::unexpected(std::move(*error)));
    } else if (error_for_status_ && response_.status >= 400) {
      completion_->complete(std::unexpected(status_error(std::move(response_))));
    } else {
      completion_->complete(std::move(response_));
    }
  }

 private:
  const bool error_for_status_;
  std::shared_ptr<Completion<HttpResult<HttpResponse>>> completion_;
  HttpResponse response_;
};

}  // namespace

// The shared state of an HttpStream: the engine thread feeds it, the reader drains it.
class StreamState final : public TransferObserver,
                          public std::enable_shared_from_this<StreamState> {
 public:
  StreamState(const std::shared_ptr<CurlEngine>& engine, TransferId id, bool error_for_status)
      : engine_(engine), id_(id), error_for_status_(error_for_status) {}

  void set_completion(std::shared_ptr<Completion<HttpResult<HttpStream>>> opening) {
    std::lock_guard lock(mutex_);
    opening_ = std::move(opening);
  }

  void on_head(HttpResponse head) override {
    std::unique_lock lock(mutex_);
    if (error_for_status_ && head.status >= 400) {
      // Read the error body to the end and report it from on_done.
      error_response_ = std::move(head);
      return;
    }
    auto opening = std::move(opening_);
    lock.unlock();
    if (opening) opening->complete(HttpStream(std::move(head), shared_from_this()));
  }

  bool on_body(std::string_view chunk) override {
    std::lock_guard lock(mutex_);
    if (error_response_) {
      error_response_->body.append(chunk);
      return true;
    }
    if (reader_ && chunks_.empty()) {
      std::exchange(reader_, nullptr)->complete(std::string(chunk));
      return true;
    }
    if (buffered_ >= kStreamBufferLimit) {
      paused_ = true;
      return false;
    }
    chunks_.emplace_back(chunk);
    buffered_ += chunk.size();
    return true;
  }

  void on_done(std::optional<HttpError> error) override {
    std::unique_lock lock(mutex_);
    ended_ = true;
    if (auto opening = std::move(opening_)) {
      lock.unlock();
      if (error) {
        if (error->kind == HttpErrorKind::body && error_response_) {
          attach_head(*error, std::move(*error_response_));
        }
        opening->complete(std::unexpected(std::move(*error)));
      } else if (error_response_) {
        opening->complete(std::unexpected(status_error(std::move(*error_response_))));
      } else {
        opening->complete(std::unexpected(
            HttpError{HttpErrorKind::transfer, "transfer ended without a response", std::nullopt}));
      }
      return;
    }
    error_ = std::move(error);
    if (reader_) std::exchange(reader_, nullptr)->complete(end_of_body());
  }

  template <class Handler>
  void read(Handler handler) {
    auto reader = Completion<ChunkResult>::make(std::move(handler), cancel_hook());
    bool resume = false;
    {
      std::lock_guard lock(mutex_);
      if (!chunks_.empty()) {
        std::string chunk = std::move(chunks_.front());
        chunks_.pop_front();
        buffered_ -= chunk.size();
        resume = std::exchange(paused_, false);
        reader->complete(std::move(chunk));
      } else if (ended_) {
        reader->complete(end_of_body());
      } else if (reader_) {
        reader->complete(std::unexpected(HttpError{
            HttpErrorKind::invalid_request, "another read of this body is pending", std::nullopt}));
      } else {
        reader_ = std::move(reader);
      }
    }
    if (!resume) return;
    if (auto engine = engine_.lock()) engine->resume(id_);
  }

  std::function<void()> cancel_hook() { return canceller(engine_, id_); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
    }
    if (auto engine = engine_.lock()) engine->cancel(id_);
  }

 private:
  ChunkResult end_of_body() const {
    if (error_) return std::unexpected(*error_);
    return std::optional<std::string>();
  }

  const std::weak_ptr<CurlEngine> engine_;
  const TransferId id_;
  const bool error_for_status_;

  std::mutex mutex_;
  std::shared_ptr<Completion<HttpResult<HttpStream>>> opening_;
  std::optional<HttpResponse> error_response_;
  std::deque<std::string> chunks_;
  std::size_t buffered_ = 0;
  bool paused_ = false;
  bool ended_ = false;
  std::optional<HttpError> error_;
  std::shared_ptr<Completion<ChunkResult>> reader_;
};

// Starts the transfer of HttpClient::send (T = HttpResponse) or HttpClient::open
// (T = HttpStream) once the awaiting coroutine is suspended. Named types rather than lambdas:
// GCC 12 mis-copies init-captures of coroutine parameters.
template <class T>
struct StartTransfer {
  using Observer = std::conditional_t<std::is_same_v<T, HttpStream>, StreamState, BufferedObserver>;

  std::shared_ptr<CurlEngine> engine;
  std::shared_ptr<const ClientConfig> config;
  HttpRequest request;

  template <class Handler>
  void operator()(Handler handler) {
    const auto id = engine->next_id();
    auto observer = std::make_shared<Observer>(engine, id, request.error_for_status);
    observer->set_completion(
        Completion<HttpResult<T>>::make(std::move(handler), canceller(engine, id)));
    engine->start(id, std::move(request), config, std::move(observer));
  }
};

// And for HttpStream::next_chunk.
struct ReadInitiation {
  std::shared_ptr<StreamState> state;

  template <class Handler>
  void operator()(Handler handler) {
    state->read(std::move(handler));
  }
};

}  // namespace detail

HttpStream::HttpStream(HttpResponse head, std::shared_ptr<detail::StreamState> state)
    : head_(std::move(head)), state_(std::move(state)) {}

HttpStream::HttpStream(HttpStream&&) noexcept = default;

HttpStream& HttpStream::operator=(HttpStream&& other) noexcept {
  if (this != &other) {
    if (state_) state_->stop();
    head_ = std::move(other.head_);
    state_ = std::move(other.state_);
  }
  return *this;
}

HttpStream::~HttpStream() {
  if (state_) state_->stop();
}

asio::awaitable<HttpResult<std::optional<std::string>>> HttpStream::next_chunk() {
  auto state = state_;
  if (!state) {
    co_return std::unexpected(
        HttpError{HttpErrorKind::invalid_request, "read from a moved-from stream", std::nullopt});
  }
  // Checked with this_coro, which never throws: awaiting another coroutine here would.
  if (detail::is_cancelled(co_await asio::this_coro::cancellation_state)) {
    state->stop();
    co_return std::unexpected(detail::cancelled_error(head_.url));
  }
  detail::ReadInitiation initiation{std::move(state)};
  co_return co_await detail::await_operation<detail::ChunkResult>(std::move(initiation));
}

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  auto engine = detail::CurlEngine::instance();
  if (!engine) return fail(engine.error());
  auto config = std::make_shared<detail::ClientConfig>(
      detail::ClientConfig{options, detail::ExtraCertificates::from_environment()});
  return HttpClient(std::move(*engine), std::move(config));
}

HttpClient::HttpClient(std::shared_ptr<detail::CurlEngine> engine,
                       std::shared_ptr<const detail::ClientConfig> config)
    : engine_(std::move(engine)), config_(std::move(config)) {}

const HttpClientOptions& HttpClient::options() const {
  return config_->options;
}

asio::awaitable<HttpResult<HttpResponse>> HttpClient::send(HttpRequest request) const {
  if (detail::is_cancelled(co_await asio::this_coro::cancellation_state)) {
    co_return std::unexpected(detail::cancelled_error(request.url));
  }
  detail::StartTransfer<HttpResponse> initiation{engine_, config_, std::move(request)};
  co_return co_await detail::await_operation<HttpResult<HttpResponse>>(std::move(initiation));
}

asio::awaitable<HttpResult<HttpStream>> HttpClient::open(HttpRequest request) const {
  if (detail::is_cancelled(co_await asio::this_coro::cancellation_state)) {
    co_return std::unexpected(detail::cancelled_error(request.url));
  }
  detail::StartTransfer<HttpStream> initiation{engine_, config_, std::move(request)};
  co_return co_await detail::await_operation<HttpResult<HttpStream>>(std::move(initiation));
}

}  // namespace murmurpad::net
