// The transfer engine behind every HttpClient: one libcurl multi handle driven by one thread.
// Callers hand it requests and get the progress back through a TransferObserver, called on
// the engine thread. Internal to the net module; the Asio side lives in http_client.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "net/http_request.hpp"
#include "net/http_response.hpp"
#include "runtime/result.hpp"

namespace murmurpad::net::detail {

class ExtraCertificates;

struct ClientConfig {
  HttpClientOptions options;
  std::shared_ptr<const ExtraCertificates> extra_certificates;  // may be null
};

// Receives the progress of one transfer. Every call comes from the engine thread, so an
// implementation only hands things on and never blocks.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // The final response head, after interim responses and followed redirects; `body` is empty.
  virtual void on_head(HttpResponse head) = 0;
  // A piece of the body. Returning false leaves the piece unread and pauses the transfer; after
  // CurlEngine::resume the same bytes are offered again.
  virtual bool on_body(std::string_view chunk) = 0;
  // The end of the transfer, nullopt on success. Called exactly once, after a cancel too.
  virtual void on_done(std::optional<HttpError> error) = 0;
};

using TransferId = std::uint64_t;

class CurlEngine {
 public:
  // The process-wide engine, started on first use.
  static Result<std::shared_ptr<CurlEngine>> instance();

  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  TransferId next_id();
  // The commands below may be called from any thread; they queue work for the engine thread
  // and wake it. Commands for one id run in the order they were given; a cancel or resume for
  // a transfer that has already ended is ignored.
  void start(TransferId id, HttpRequest request, std::shared_ptr<const ClientConfig> config,
             std::shared_ptr<TransferObserver> observer);
  void cancel(TransferId id);
  void resume(TransferId id);

 private:
  struct Impl;
  explicit CurlEngine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmurpad::net::detail
