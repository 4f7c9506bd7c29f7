/*
 * Reads and offers clipboard text over one data-control connection shared by the process.
 * Compositor events collect the types of each offer and mark one offer as the selection; read_text
 * picks a type from that list and takes the owner's bytes through a pipe. offer_text registers a
 * source with its text and callbacks, which on_send serves and on_cancelled removes. Callers and
 * the dispatching thread share these maps under one mutex, and neither the pipe reads nor the
 * users' callbacks run while it is held. start() has to succeed before the object is shared,
 * because it launches the thread that handles later events.
 */
#include "platform/linux/wayland/data_control_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/wayland/wayland_connection.hpp"

namespace murmurpad::platform::wayland {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kClipboardRefused = "the clipboard";
// The text types, most preferred first, as Wayland and X clients name them.
constexpr std::string_view kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                           "TEXT", "STRING"};
// How long a clipboard owner may take to hand its text out.
constexpr auto kReadBound = 1s;

// What one source needs for as long as the compositor may ask for it; the entry goes when the
// source is cancelled or the clipboard is destroyed.
struct OfferedText {
  std::string text;
  std::function<void()> handed_out;
  std::function<void()> replaced;
};

// Writes all of `text` to `fd` and closes it; a reader that goes away ends it.
void write_all_and_close(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    // A pipe may take only part of the text: if 4 of 10 bytes go through, the next write starts at
    // offset 4 with 6 left.
    const ssize_t wrote = write(fd, text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    written += static_cast<std::size_t>(wrote);
  }
  close(fd);
}

class WaylandDataControlClipboard final : public DataControlClipboard {
 public:
  explicit WaylandDataControlClipboard(WaylandConnection connection)
      : connection_(std::move(connection)),
        device_(zwlr_data_control_manager_v1_get_data_device(connection_.globals().data_control,
                                                             connection_.globals().seat)) {
    // The listener keeps `this`, so the object must stay at one address; data_control_clipboard()
    // creates it directly in shared storage.
    zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
  }

  ~WaylandDataControlClipboard() override {
    // The flag is set before the wake byte is written, so the thread finds it set when its poll
    // returns. The join comes before any proxy is destroyed, as the handlers use them. After a
    // failed start() there may be no pipe or thread, hence the two checks.
    stopping_ = true;
    if (wake_[1] >= 0) (void)write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (auto& [source, offered] : sources_) zwlr_data_control_source_v1_destroy(source);
    for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
    zwlr_data_control_device_v1_destroy(device_);
    wl_display_flush(connection_.display());
    for (const int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }

  // The first selection is told before the answer to this round trip; then the thread takes over.
  Result<> start() {
    if (wl_display_roundtrip(connection_.display()) < 0) {
      return fail(display_error(connection_.display(), kClipboardRefused));
    }
    if (pipe2(wake_, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    thread_ = std::thread([this] { dispatch(); });
    return {};
  }

  // An error on a Wayland display is permanent, so a connection that reports one can only be
  // replaced.
  bool broken() const { return wl_display_get_error(connection_.display()) != 0; }

  Result<std::string> read_text() override {
    int fd = -1;
    {
      // The lock is held until the receive request is made; otherwise on_selection could destroy
      // the offer on the other thread in between.
      std::lock_guard lock(mutex_);
      std::string type;
      if (selection_ != nullptr) {
        const std::vector<std::string>& types = offers_[selection_];
        // The order of kTextTypes decides, not the owner's: an owner listing "STRING" before
        // "text/plain" is asked for "text/plain".
        for (std::string_view wanted : kTextTypes) {
          if (std::ranges::find(types, wanted) != types.end()) {
            type = wanted;
            break;
          }
        }
      }
      if (type.empty()) return fail("The clipboard holds no text");
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
      zwlr_data_control_offer_v1_receive(selection_, type.c_str(), fds[1]);
      // libwayland sends a duplicate of the descriptor. Our own write end must be closed, or the
      // read would never see the end of the text.
      close(fds[1]);
      fd = fds[0];
    }
    // The dispatching thread may be asleep in poll, so the request is sent from here. The read
    // then runs without the mutex: when the text is our own offer, on_send needs the mutex to
    // serve this very pipe.
    wl_display_flush(connection_.display());
    return read_until_end(fd);
  }

  Result<> offer_text(std::string text, std::function<void()> handed_out,
                      std::function<void()> replaced) override {
    {
      // Held from the creation of the source until it is in the map, so that on_send and
      // on_cancelled cannot look for it too early.
      std::lock_guard lock(mutex_);
      zwlr_data_control_source_v1* source =
          zwlr_data_control_manager_v1_create_data_source(connection_.globals().data_control);
      zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
      // The same text is offered under each name, so on_send need not look at the type a client
      // asks for.
      for (std::string_view type : kTextTypes) {
        zwlr_data_control_source_v1_offer(source, std::string(type).c_str());
      }
      sources_.emplace(source,
                       OfferedText{std::move(text), std::move(handed_out), std::move(replaced)});
      zwlr_data_control_device_v1_set_selection(device_, source);
    }
    // Called after the lock is released, so the event handlers can run while this waits.
    return sync();
  }

 private:
  // Waits until the compositor has handled everything sent, on a queue of its own: the thread
  // goes on dispatching the clipboard's events meanwhile.
  Result<> sync() {
    wl_display* display = connection_.display();
    wl_event_queue* queue = wl_display_create_queue(display);
    // The wrapper puts only the sync callback on the private queue. Setting the queue on the
    // display itself would affect objects made from it elsewhere. The callback and wrapper are
    // destroyed before the queue they belong to.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_callback* callback = wl_display_sync(wrapper);
    bool done = false;
    static constexpr wl_callback_listener kDone = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &kDone, &done);
    int rc = 0;
    while (!done && rc >= 0) rc = wl_display_dispatch_queue(display, queue);
    wl_callback_destroy(callback);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    if (rc < 0) return fail(display_error(display, kClipboardRefused));
    return {};
  }

  // Reads `fd` to its end and closes it.
  static Result<std::string> read_until_end(int fd) {
    std::string text;
    // One deadline covers the whole text, not each chunk: an owner that sends 4096 bytes after 900
    // ms has about 100 ms left for the rest. Text read before a timeout is dropped.
    const auto deadline = std::chrono::steady_clock::now() + kReadBound;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
        close(fd);
        return fail("The clipboard's owner did not hand its text out");
      }
      char chunk[4096];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
  }

  void dispatch() {
    wl_display* display = connection_.display();
    while (!stopping_) {
      // A read can be prepared only while no event waits on the default queue, so those are
      // dispatched first. Each successful prepare is then ended by either a read or a cancel.
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return;
      }
      // Requests made by the handlers just dispatched go out before the thread sleeps without a
      // time limit.
      wl_display_flush(display);
      pollfd fds[] = {{.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0},
                      {.fd = wake_[0], .events = POLLIN, .revents = 0}};
      if (poll(fds, 2, -1) > 0 && (fds[0].revents & POLLIN) != 0) {
        if (wl_display_read_events(display) < 0) return;
      } else {
        // Reached when the wake byte arrives, among other cases; the prepared read is given up so
        // that it does not hold up another thread reading the display.
        wl_display_cancel_read(display);
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
      }
      if (wl_display_dispatch_pending(display) < 0) return;
    }
  }

  static void on_data_offer(void* data, zwlr_data_control_device_v1*,
                            zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    // The type list starts empty, and the listener is added at once because the events naming the
    // types follow this one.
    std::lock_guard lock(self->mutex_);
    self->offers_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, self);
  }

  static void on_selection(void* data, zwlr_data_control_device_v1*,
                           zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    std::lock_guard lock(self->mutex_);
    // The old selection is destroyed once another takes its place. A null offer means an empty
    // clipboard; read_text then finds no type and fails.
    if (self->selection_ != nullptr && self->selection_ != offer) {
      self->offers_.erase(self->selection_);
      zwlr_data_control_offer_v1_destroy(self->selection_);
    }
    self->selection_ = offer;
  }

  static void on_finished(void*, zwlr_data_control_device_v1*) {}

  static void on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    std::lock_guard lock(self->mutex_);
    self->offers_[offer].emplace_back(type);
  }

  static void on_send(void* data, zwlr_data_control_source_v1* source, const char*, int fd) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    std::function<void()> handed_out;
    std::string text;
    {
      std::lock_guard lock(self->mutex_);
      auto found = self->sources_.find(source);
      if (found == self->sources_.end()) {
        close(fd);
        return;
      }
      // The text is copied because the writing thread may outlive the source, which can be
      // cancelled while a client is still reading.
      text = found->second.text;
      handed_out = found->second.handed_out;
    }
    // Runs before the first byte is written, so it marks the request and not the end of the
    // transfer.
    if (handed_out) handed_out();
    // A reader that is slow to read holds its own thread, not the clipboard's.
    std::thread(write_all_and_close, fd, std::move(text)).detach();
  }

  static void on_cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<WaylandDataControlClipboard*>(data);
    std::function<void()> replaced;
    {
      // The entry is removed under the lock, so the destructor will not destroy this source again.
      // The callback is moved out first and runs unlocked. A newer offer of our own cancels the
      // older one in the same way.
      std::lock_guard lock(self->mutex_);
      auto found = self->sources_.find(source);
      if (found == self->sources_.end()) return;
      replaced = std::move(found->second.replaced);
      self->sources_.erase(found);
    }
    zwlr_data_control_source_v1_destroy(source);
    if (replaced) replaced();
  }

  // The empty last entry is for the primary selection, an event that exists from version 2 on;
  // listen_for_seat_globals binds the manager at version 1.
  static constexpr zwlr_data_control_device_v1_listener kDeviceListener = {
      on_data_offer, on_selection, on_finished, nullptr};
  static constexpr zwlr_data_control_offer_v1_listener kOfferListener = {on_offer_type};
  static constexpr zwlr_data_control_source_v1_listener kSourceListener = {on_send, on_cancelled};

  // Declared first because device_ is made from it, and therefore destroyed last.
  WaylandConnection connection_;
  zwlr_data_control_device_v1* device_;
  // Guards offers_, selection_ and sources_.
  std::mutex mutex_;
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
  zwlr_data_control_offer_v1* selection_ = nullptr;
  std::map<zwlr_data_control_source_v1*, OfferedText> sources_;
  // The read end is polled beside the display, the write end is used by the destructor; -1 means
  // not opened.
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

std::mutex clipboard_mutex;
std::shared_ptr<WaylandDataControlClipboard> shared_clipboard;

}  // namespace

Result<std::shared_ptr<DataControlClipboard>> data_control_clipboard() {
  std::lock_guard lock(clipboard_mutex);
  // A broken connection is dropped here and a new one made. Callers that still hold the old object
  // keep it alive until they let go.
  if (shared_clipboard && !shared_clipboard->broken()) {
    return std::shared_ptr<DataControlClipboard>(shared_clipboard);
  }
  shared_clipboard.reset();
  // A session's compositor does not change: one that offers no data control is asked once.
  static std::optional<std::string> not_offered;
  if (not_offered) return fail(*not_offered);
  Result<WaylandConnection> connection = WaylandConnection::open();
  if (!connection || connection->globals().data_control == nullptr) {
    not_offered = connection ? std::string(
                                   "The compositor offers no clipboard control "
                                   "(zwlr_data_control_manager_v1)")
                             : connection.error();
    return fail(*not_offered);
  }
  auto clipboard = std::make_shared<WaylandDataControlClipboard>(std::move(*connection));
  // A failure here is not remembered, unlike the ones above, so the next call tries again. The
  // object is shared only once its thread runs.
  if (Result<> started = clipboard->start(); !started) return fail(started.error());
  shared_clipboard = clipboard;
  return std::shared_ptr<DataControlClipboard>(std::move(clipboard));
}

}  // namespace murmurpad::platform::wayland
