/*
 * Runs HTTP transfers on one libcurl multi handle that a single thread drives. Callers queue
 * start, cancel and resume commands; the engine thread takes them in batches, sets up an easy
 * handle for each start and drives it until libcurl reports its end or a cancel removes it.
 * libcurl's callbacks feed header lines and body bytes to the transfer, which drops interim and
 * redirect responses and passes the final one to the observer. The command list and the stop flag
 * cross threads under the mutex, while the table of running transfers belongs to the engine
 * thread. Shutdown sets the flag, wakes the thread and joins it before the libcurl handles are
 * freed.
 */
#include "net/curl_engine.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/extra_ca.hpp"
#include "net/url.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::net::detail {

namespace {

// How long the engine thread sleeps when nothing is due; new commands wake it at once.
constexpr int kIdleWaitMs = 1000;
// An eleventh redirect makes libcurl fail the transfer. No head has been delivered by then, so
// error_for reports it as a `transfer` error.
constexpr long kMaxRedirects = 10;
// Idle connections leave the pool after this long; keep-alive probes start after this idle time.
constexpr long kPoolIdleSeconds = 90;
// Serves both as the idle time before the first probe and as the gap between probes.
constexpr long kKeepAliveSeconds = 15;

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Line ends are cut at the back only, which is where header lines carry them: "\r\n" becomes
// empty, " text/html\r\n" becomes "text/html".
std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A CR or LF in a header would end it early and let the rest of the text pose as further
// headers; other control characters are no valid header text either. Tab is allowed whitespace.
bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and would
    // pass for a control character.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request on its way through the engine. Owned by the engine thread from `start` on.
// Feeds libcurl an upload from where it stands; a resend seeks back to the start.
struct UploadReader {
  explicit UploadReader(UploadBytes with_bytes) : bytes(std::move(with_bytes)) {}
  UploadBytes bytes;
  std::uint64_t offset = 0;

  // Has the signature libcurl expects of a read callback, so it serves form parts and raw uploads
  // alike. Returning 0 means end of data.
  static std::size_t read(char* into, std::size_t size, std::size_t count, void* self) {
    auto* reader = static_cast<UploadReader*>(self);
    // For a 1000-byte upload, a read of 0 bytes at offset 600 aborts, while 0 bytes at offset 1000
    // is the normal end. Passing the early 0 on would leave the body shorter than the size
    // announced.
    const std::ptrdiff_t got = reader->bytes.read_at(reader->offset, into, size * count);
    // A file that can no longer be read, or that shrank under the upload, ends the transfer.
    if (got < 0 || (got == 0 && reader->offset < reader->bytes.size())) {
      return CURL_READFUNC_ABORT;
    }
    reader->offset += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

  // libcurl calls this when it must send the body again, for example after a redirect that keeps
  // the method. Only absolute positions are supported.
  static int seek(void* self, curl_off_t offset, int origin) {
    auto* reader = static_cast<UploadReader*>(self);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    reader->offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
};

// libcurl holds raw pointers to this object, its error buffer and its request body. It must
// therefore keep its address while the easy handle exists: it cannot be copied or moved, and only
// the unique_ptr that owns it changes hands.
struct Transfer {
  TransferId id = 0;
  HttpRequest request;
  // Also keeps the extra certificates alive, which libcurl knows only by raw pointer.
  std::shared_ptr<const ClientConfig> config;
  std::shared_ptr<TransferObserver> observer;
  // Set first in `configure`, because every text made by `error` quotes it.
  std::string message_url;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  // Held through pointers so that a reader keeps its address when the vector grows; libcurl stores
  // that address.
  std::vector<std::unique_ptr<UploadReader>> uploads;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The header block being read; interim and redirect blocks are read and dropped.
  int block_status = 0;
  std::vector<HttpHeader> block_headers;
  // Once true, later header lines are ignored and body bytes start to reach the observer.
  bool head_delivered = false;
  // Set once the connection of the current request is established (TCP and TLS), so a timeout
  // can be told apart as a connect timeout.
  bool connected = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle goes first because it still refers to the form and the header list. Any of the
  // three may be null if `configure` stopped early.
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (mime != nullptr) curl_mime_free(mime);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }

  // Gives texts of the form "connection failed (<url>): <detail>"; without a detail the colon is
  // left out too.
  HttpError error(HttpErrorKind kind, std::string_view what, std::string_view detail = {}) const {
    std::string message = fmt::format("{} ({})", what, message_url);
    if (!detail.empty()) message += fmt::format(": {}", detail);
    return HttpError{kind, std::move(message), std::nullopt};
  }

  // Moves the collected headers into the head, so it works once per transfer.
  void deliver_head(int status) {
    head_delivered = true;
    HttpResponse head;
    head.status = status;
    for (auto& header : block_headers) {
      head.headers.add(std::move(header.name), std::move(header.value));
    }
    block_headers.clear();
    char* url = nullptr;
    // After redirects this is the URL of the last request, not the one the caller gave.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
      head.url = url;
    }
    observer->on_head(std::move(head));
  }

  void end_of_header_block() {
    if (block_status >= 100 && block_status < 200) return;  // 100 Continue and the like
    // A redirect status without a Location header leaves nothing to follow, so that response
    // counts as final and its body reaches the caller.
    const bool has_location = std::ranges::any_of(
        block_headers, [](const HttpHeader& h) { return header_name_equals(h.name, "Location"); });
    if (is_followed_redirect(block_status) && has_location) {
      // libcurl follows it; the next request makes a connection of its own.
      connected = false;
      return;
    }
    deliver_head(block_status);
  }

  // libcurl passes one complete line per call, including the status line and the blank line that
  // closes a block. A followed 302 and then a 200 thus arrive as two blocks, and only the second
  // is delivered.
  void header_line(std::string_view line) {
    if (head_delivered) return;  // trailers after a chunked body
    // A status line opens a new block, so whatever a dropped block left behind is cleared here.
    if (starts_with(line, "HTTP/")) {
      block_headers.clear();
      block_status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        const auto code = line.substr(space + 1);
        // Parsing stops at the first non-digit: "HTTP/1.1 200 OK" gives 200. If there is no
        // number, the status stays 0.
        std::from_chars(code.data(), code.data() + code.size(), block_status);
      }
      return;
    }
    const auto trimmed = trim_whitespace(line);
    if (trimmed.empty()) {
      end_of_header_block();
      return;
    }
    // Tests the untrimmed line, since trimming has removed the leading blank that marks a
    // continuation. "X: a" followed by " b" becomes the value "a b".
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded continuation of the previous header's value.
      if (!block_headers.empty()) block_headers.back().value += " " + std::string(trimmed);
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    block_headers.push_back({std::string(trim_whitespace(line.substr(0, colon))),
                             std::string(trim_whitespace(line.substr(colon + 1)))});
  }
};

// Any count other than the one received would make libcurl fail the transfer, so ignored lines are
// reported as consumed too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->header_line(std::string_view(data, size * count));
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Bodies of interim or redirect responses are not the caller's.
  if (!transfer.head_delivered) return total;
  // On a pause libcurl keeps the chunk and offers it again after the resume command.
  return transfer.observer->on_body(std::string_view(data, total)) ? total : CURL_WRITEFUNC_PAUSE;
}

// libcurl calls this when the connection is ready and before it sends the request, for a reused
// connection as well. Any other return value would abort the transfer.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// Runs while libcurl prepares a TLS context, before the handshake, so the added certificates count
// when the server's is verified.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  static_cast<const ExtraCertificates*>(user)->add_to(ssl_ctx);
  return CURLE_OK;
}

bool is_tls_error(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// Order matters here: a timeout is classified before the delivered head is looked at, so one in
// the middle of a body is reported as `timeout`, not as `body`.
HttpError error_for(const Transfer& transfer, CURLcode code) {
  // The error buffer holds the more specific text but may be empty, in which case libcurl's
  // general text for the code is used.
  const std::string_view detail =
      transfer.error_buffer[0] != '\0' ? transfer.error_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return transfer.error(HttpErrorKind::invalid_request, "invalid request", detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return transfer.error(HttpErrorKind::connect, "connection failed", detail);
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl has one code for connect, total and low-speed timeouts; the flag separates them.
      // As a followed redirect clears it, a timeout while connecting to the redirect's target
      // counts as a connect timeout.
      if (!transfer.connected) {
        return transfer.error(HttpErrorKind::connect_timeout, "connection timed out", detail);
      }
      return transfer.error(HttpErrorKind::timeout, "request timed out", detail);
    default:
      // Once the head is the caller's, whatever breaks the transfer leaves the body unread.
      if (transfer.head_delivered) {
        return transfer.error(HttpErrorKind::body, "transfer failed", detail);
      }
      if (is_tls_error(code)) return transfer.error(HttpErrorKind::tls, "TLS failed", detail);
      return transfer.error(HttpErrorKind::transfer, "transfer failed", detail);
  }
}

// Carries a whole transfer for `start`; cancel and resume name theirs by id and leave the pointer
// null.
struct Command {
  enum class Type { start, cancel, resume };
  Type type;
  TransferId id;
  std::unique_ptr<Transfer> transfer;  // for start
};

}  // namespace

struct CurlEngine::Impl {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::thread thread;

  std::mutex mutex;
  std::vector<Command> commands;  // guarded by mutex
  bool stopping = false;          // guarded by mutex

  std::atomic<TransferId> last_id{0};
  // Engine thread only.
  std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;

  // Either handle may be null when `instance` gives up halfway through creating them.
  ~Impl() {
    if (share != nullptr) curl_share_cleanup(share);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  // curl_multi_wakeup may be called from any thread. A wakeup sent while the engine is not polling
  // makes its next poll return at once, so a command queued just before the poll does not wait out
  // the idle time.
  void push(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi);
  }

  void run() {
    set_current_thread_name("http-engine");
    for (;;) {
      std::vector<Command> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Takes the batch under the lock but applies it outside, so an observer that calls start,
        // cancel or resume from a callback does not deadlock on the mutex.
        batch.swap(commands);
      }
      for (auto& command : batch) apply(std::move(command));
      int running = 0;
      // Runs after the commands, so a transfer begun in this pass makes its first progress before
      // the thread sleeps.
      curl_multi_perform(multi, &running);
      collect_finished();
      // Returns early on socket activity, on a libcurl timer or on a wakeup; the idle wait is only
      // the upper limit.
      curl_multi_poll(multi, nullptr, 0, kIdleWaitMs, nullptr);
    }
    // Shutting down: drop what is still running without calling anyone back.
    for (auto& [id, transfer] : transfers) curl_multi_remove_handle(multi, transfer->easy);
    // Frees the easy handles once they have left the multi handle and before the share they use is
    // cleaned up.
    transfers.clear();
  }

  void apply(Command command) {
    switch (command.type) {
      case Command::Type::start:
        begin(std::move(command.transfer));
        break;
      case Command::Type::cancel:
        if (auto it = transfers.find(command.id); it != transfers.end()) {
          auto transfer = std::move(it->second);
          transfers.erase(it);
          // Taking the handle out first ends libcurl's callbacks, so nothing reaches the observer
          // after on_done.
          curl_multi_remove_handle(multi, transfer->easy);
          transfer->observer->on_done(
              transfer->error(HttpErrorKind::cancelled, "request cancelled"));
        }
        break;
      case Command::Type::resume:
        if (auto it = transfers.find(command.id); it != transfers.end()) {
          // libcurl may deliver the held bytes before this call returns, so on_body can run from
          // here and pause the transfer again.
          curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
        break;
    }
  }

  // A transfer that cannot be set up or queued never enters the table: its observer gets on_done
  // at once, and the handles made so far are freed on return.
  void begin(std::unique_ptr<Transfer> transfer) {
    if (auto error = configure(*transfer)) {
      transfer->observer->on_done(std::move(*error));
      return;
    }
    if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      transfer->observer->on_done(
          transfer->error(HttpErrorKind::transfer, "transfer failed", "cannot queue request"));
      return;
    }
    const TransferId id = transfer->id;
    // From here the table owns the transfer. Only the unique_ptr moves, so the pointers libcurl
    // holds stay valid.
    transfers.emplace(id, std::move(transfer));
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Copied out now, because the message does not survive the removal of its handle below.
      const CURLcode code = message->data.result;
      Transfer* done = nullptr;
      // Gets back the Transfer pointer that `configure` stored in the easy handle.
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
      curl_multi_remove_handle(multi, message->easy_handle);
      const auto it = transfers.find(done->id);
      if (it == transfers.end()) continue;
      auto transfer = std::move(it->second);
      // The local pointer keeps the transfer alive through `finish`; it is destroyed at the end of
      // this round of the loop.
      transfers.erase(it);
      finish(*transfer, code);
    }
  }

  static void finish(Transfer& transfer, CURLcode code) {
    if (code != CURLE_OK) {
      transfer.observer->on_done(error_for(transfer, code));
      return;
    }
    // Makes sure an observer sees a head before a successful end. If none was delivered, one is
    // built from libcurl's own status code.
    if (!transfer.head_delivered) {
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      transfer.deliver_head(static_cast<int>(status));
    }
    transfer.observer->on_done(std::nullopt);
  }

  // Prepares the easy handle without any network traffic and returns an error if the request
  // cannot be sent. The transfer's destructor releases whatever was made before the error.
  std::optional<HttpError> configure(Transfer& transfer) const {
    const auto& request = transfer.request;
    transfer.message_url = url_for_messages(request.url);
    const auto url = parse_url(request.url);
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
      return transfer.error(HttpErrorKind::invalid_request, "invalid request",
                            "not an absolute http or https URL");
    }
    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr) {
      return transfer.error(HttpErrorKind::transfer, "transfer failed", "out of memory");
    }
    CURL* easy = transfer.easy;
    const auto& options = transfer.config->options;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    if (curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) != CURLE_OK) {
      return transfer.error(HttpErrorKind::invalid_request, "invalid request", "malformed URL");
    }
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are held to the same schemes, so a Location that points to a file: URL
    // fails instead of being read.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // Offer every coding libcurl can decode (deflate, gzip, br, zstd) and hand bodies decoded.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Negotiates HTTP/2 on https only; plain http stays with HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    // Wait for a connection that may carry several HTTP/2 streams rather than opening another.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    // A timeout on the request replaces the client's. It spans the whole transfer, connecting and
    // reading the body included.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(request.timeout.value_or(options.total_timeout).count()));
    // With a limit of 10 and a duration of 30, a transfer that stays below 10 bytes per second for
    // 30 seconds is ended, and error_for sees it as a timeout.
    if (request.low_speed_limit) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                       static_cast<long>(request.low_speed_limit->bytes_per_second));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(request.low_speed_limit->duration.count()));
    }
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kPoolIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    // Traffic for this machine never goes through a proxy from the environment.
    if (is_loopback_host(url->host)) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Without this, a proxy's "200" reply to CONNECT would reach header_line and be delivered as
    // the final head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    if (const auto& extra = transfer.config->extra_certificates) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
      // A raw pointer; the transfer's config keeps the certificates alive for as long as the
      // handle.
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extra.get());
    }
    if (auto error = check_headers(transfer)) return error;
    if (auto error = set_method_and_body(transfer)) return error;
    set_headers(transfer);
    return std::nullopt;
  }

  // The first match wins: a form, then HEAD, then an upload, then the body string. A form or a
  // HEAD request ignores the body string.
  static std::optional<HttpError> set_method_and_body(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const auto& request = transfer.request;
    const std::string& method = request.method;
    if (request.form) {
      transfer.mime = curl_mime_init(easy);
      for (const auto& part : request.form->parts) {
        curl_mimepart* mime_part = curl_mime_addpart(transfer.mime);
        curl_mime_name(mime_part, part.name.c_str());
        if (part.upload) {
          UploadReader& reader =
              *transfer.uploads.emplace_back(std::make_unique<UploadReader>(*part.upload));
          // Nothing is read yet: libcurl gets the size now and pulls the bytes through the reader
          // while sending.
          curl_mime_data_cb(mime_part, static_cast<curl_off_t>(reader.bytes.size()),
                            &UploadReader::read, &UploadReader::seek, nullptr, &reader);
        } else {
          // curl_mime_data copies the bytes, unlike the callback above.
          curl_mime_data(mime_part, part.data.data(), part.data.size());
        }
        if (part.file_name) curl_mime_filename(mime_part, part.file_name->c_str());
        if (part.content_type) curl_mime_type(mime_part, part.content_type->c_str());
      }
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer.mime);
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      return std::nullopt;
    }
    if (method == "HEAD") {
      // Tells libcurl to expect no response body; changing only the method name would leave it
      // waiting for one.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      return std::nullopt;
    }
    // POST, PUT and PATCH send a body even when it is empty, so the server gets a length of 0.
    const bool sends_body = !request.body.empty() || request.upload || method == "POST" ||
                            method == "PUT" || method == "PATCH";
    if (request.upload) {
      UploadReader& reader =
          *transfer.uploads.emplace_back(std::make_unique<UploadReader>(*request.upload));
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // No POSTFIELDS are set on this path, which makes libcurl fetch the body through the read
      // callback.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(reader.bytes.size()));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &UploadReader::read);
      curl_easy_setopt(easy, CURLOPT_READDATA, &reader);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &UploadReader::seek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &reader);
    } else if (sends_body) {
      // libcurl reads the bytes from the request, which the transfer owns until it ends.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    // The options above already imply POST or GET, so only other methods are named. PUT goes out
    // as a POST renamed to PUT, DELETE without a body as a GET renamed to DELETE.
    if (method != (sends_body ? "POST" : "GET")) {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return std::nullopt;
  }

  // Names the offending header, never its value: values hold keys and tokens.
  static std::optional<HttpError> check_headers(const Transfer& transfer) {
    for (const auto& header : transfer.request.headers) {
      // The name is checked before the value, because the message about a bad value quotes the
      // name.
      if (has_control_character(header.name)) {
        return transfer.error(HttpErrorKind::invalid_request, "invalid request",
                              "a header name holds a control character");
      }
      if (has_control_character(header.value)) {
        return transfer.error(
            HttpErrorKind::invalid_request, "invalid request",
            fmt::format("the value of header `{}` holds a control character", header.name));
      }
    }
    return std::nullopt;
  }

  static void set_headers(Transfer& transfer) {
    const auto& request = transfer.request;
    auto append = [&](const std::string& line) {
      // curl_slist_append copies the line, so a temporary will do, and it starts a new list when
      // given null.
      transfer.header_list = curl_slist_append(transfer.header_list, line.c_str());
    };
    for (const auto& header : request.headers) {
      // "Name;" is libcurl's way to send a header with an empty value.
      append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // Send the body at once rather than waiting for "100 Continue".
    if (!request.headers.contains("Expect")) append("Expect:");
    // A raw body goes out without the form content type libcurl would otherwise add.
    if (!request.form && !request.headers.contains("Content-Type")) append("Content-Type:");
    // libcurl does not copy the list, so it stays with the transfer until the easy handle is gone.
    curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, transfer.header_list);
  }
};

Result<std::shared_ptr<CurlEngine>> CurlEngine::instance() {
  // Initialised once, even when several threads call at the same time. A failure is kept as well:
  // later calls get the same error and no new attempt is made.
  static const Result<std::shared_ptr<CurlEngine>> engine =
      []() -> Result<std::shared_ptr<CurlEngine>> {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      return fail("libcurl could not be initialised");
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
      return fail("libcurl has no TLS back end");
    }
    auto impl = std::make_unique<Impl>();
    impl->multi = curl_multi_init();
    impl->share = curl_share_init();
    if (impl->multi == nullptr || impl->share == nullptr) {
      return fail("libcurl handles could not be created");
    }
    // Only the engine thread touches the share, so it needs no lock callbacks.
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    try {
      // The thread uses the raw Impl pointer, which stays valid when the unique_ptr moves into the
      // engine below.
      impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    } catch (const std::system_error& error) {
      return fail(std::string("the HTTP engine thread could not be started: ") + error.what());
    }
    return std::shared_ptr<CurlEngine>(new CurlEngine(std::move(impl)));
  }();
  return engine;
}

CurlEngine::CurlEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread must be joined before Impl goes, since it uses the handles and the mutex to the end.
// Without the wakeup the join could wait out the idle time.
CurlEngine::~CurlEngine() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
}

// Ids start at 1. Taking one before `start` lets the caller know it before the first callback can
// arrive.
TransferId CurlEngine::next_id() {
  return ++impl_->last_id;
}

// Only fills in the transfer; the libcurl handle is made on the engine thread, so a bad URL is
// reported through on_done rather than here.
void CurlEngine::start(TransferId id, HttpRequest request,
                       std::shared_ptr<const ClientConfig> config,
                       std::shared_ptr<TransferObserver> observer) {
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->request = std::move(request);
  transfer->config = std::move(config);
  transfer->observer = std::move(observer);
  impl_->push({Command::Type::start, id, std::move(transfer)});
}

// Returns before the cancel takes effect, so callbacks may still arrive until on_done.
void CurlEngine::cancel(TransferId id) {
  impl_->push({Command::Type::cancel, id, nullptr});
}

void CurlEngine::resume(TransferId id) {
  impl_->push({Command::Type::resume, id, nullptr});
}

}  // namespace murmurpad::net::detail
