/*
 * Keeps one context to the sound server on a threaded mainloop and turns libpulse's callback
 * requests into blocking calls. A request takes Locked, gets the context through connect_locked(),
 * starts an operation whose callback fills a local variable, and sleeps in wait() until signal()
 * wakes it. Server events and losses go the other way, from the mainloop thread to the registered
 * listeners. The mainloop lock guards the context, its number and the subscribed mask;
 * listeners_mutex_ guards the listener lists. Where both are needed the mainloop lock comes first,
 * and no listener is called with the mutex held.
 */
#include "platform/linux/pulse/pulse_connection.hpp"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

#include "runtime/panic.hpp"

namespace murmurpad::platform::pulse {
namespace {

// How long a connection attempt may take before it counts as failed: a local socket answers at
// once, so only a hung server takes this long.
constexpr pa_usec_t kConnectTimeout = 5 * PA_USEC_PER_SEC;

// Without a context there is no error code to read, so the "refused" code stands in for it.
std::string connection_failed(pa_context* context) {
  const int error = context != nullptr ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
  return std::string("PulseAudio connection failed: ") + pa_strerror(error);
}

// Only wakes the sleepers; wait() reads the operation's state again itself.
void on_operation_state(pa_operation*, void* connection) {
  static_cast<PulseConnection*>(connection)->signal();
}

// Lives on the stack of connect_locked(), which frees the time event before it returns, so the
// callback never sees a dead timer. Both threads touch `expired` with the mainloop lock held.
struct ConnectTimer {
  PulseConnection* connection;
  bool expired = false;
};

void on_connect_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* timer = static_cast<ConnectTimer*>(data);
  timer->expired = true;
  timer->connection->signal();
}

// The strings are copied because `info` is valid only during the callback. A default the server
// does not name becomes an empty string.
void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  if (info == nullptr) return;
  auto* out = static_cast<ServerInfo*>(data);
  out->default_sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
  out->default_source = info->default_source_name != nullptr ? info->default_source_name : "";
}

// Runs once per source and a last time with a non-zero `eol` and no source, which adds nothing.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
  if (eol != 0 || info == nullptr) return;
  auto* out = static_cast<std::vector<SourceInfo>*>(data);
  // The text falls back from the property to the description field, then to the name: a source
  // called "mic1" with neither of the first two is shown as "mic1".
  const char* description = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
  if (description == nullptr) description = info->description;
  out->push_back(SourceInfo{
      .index = info->index,
      .name = info->name != nullptr ? info->name : "",
      .description = description != nullptr ? description : (info->name ? info->name : ""),
      .is_monitor = info->monitor_of_sink != PA_INVALID_INDEX,
      .rate = info->sample_spec.rate,
      .channels = info->sample_spec.channels,
  });
}

}  // namespace

PulseConnection& PulseConnection::instance() {
  // Never destroyed: callbacks of streams that outlive main() still find their mainloop.
  static PulseConnection* connection = new PulseConnection();
  return *connection;
}

// Starts the thread only; the first Locked::context() makes the connection.
PulseConnection::PulseConnection() {
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) panic("Failed to create the PulseAudio main loop");
  pa_threaded_mainloop_set_name(mainloop_, "pulse-mainloop");
  if (pa_threaded_mainloop_start(mainloop_) < 0) panic("Failed to start the PulseAudio main loop");
}

bool PulseConnection::in_mainloop_thread() const {
  return pa_threaded_mainloop_in_thread(mainloop_) != 0;
}

void PulseConnection::signal() {
  // The 0 means not waiting for a waiter to take notice, so callbacks go on at once. Every waiter
  // wakes, whoever the signal was for, so each must check its own condition again.
  pa_threaded_mainloop_signal(mainloop_, 0);
}

PulseConnection::Locked::Locked(PulseConnection& connection) : connection_(connection) {
  // Callbacks run on the thread that delivers the answers, so a wait there would never end.
  if (connection.in_mainloop_thread()) panic("PulseAudio request made on the main loop thread");
  pa_threaded_mainloop_lock(connection_.mainloop_);
}

PulseConnection::Locked::~Locked() {
  pa_threaded_mainloop_unlock(connection_.mainloop_);
}

// The pointer is borrowed: the connection keeps the reference, and callers must not unref it.
Result<pa_context*> PulseConnection::Locked::context() {
  return connection_.connect_locked();
}

Result<> PulseConnection::Locked::wait(pa_operation* operation, std::string_view what) {
  if (operation == nullptr) return fail(std::string(what) + " failed: " + last_error());
  // Setting the callback after the request was sent misses nothing, provided the caller has held
  // the lock since then: the mainloop cannot handle the reply before the wait below releases it.
  pa_operation_set_state_callback(operation, &on_operation_state, &connection_);
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(connection_.mainloop_);
  }
  // Read before the unref, which may free the operation. Done means that the reply came, not that
  // it held anything, so default_source() and source_format() still check what their callbacks
  // filled.
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  pa_operation_unref(operation);
  if (!done) return fail(connection_failed(connection_.context_));
  return {};
}

// One wake-up may belong to another request, so call this in a loop that tests the awaited state,
// as RecordStream::start() does.
void PulseConnection::Locked::wait_for_signal() {
  pa_threaded_mainloop_wait(connection_.mainloop_);
}

// Ask after context(), which may make a new context and so raise the number.
std::uint64_t PulseConnection::Locked::connection_number() const {
  return connection_.connection_number_;
}

std::string PulseConnection::Locked::last_error() {
  if (connection_.context_ == nullptr) return pa_strerror(PA_ERR_CONNECTIONREFUSED);
  return pa_strerror(pa_context_errno(connection_.context_));
}

// A ready context is answered at once, a broken one is replaced, and one still connecting on
// behalf of another thread is joined: this call then waits on the same context with a timer of its
// own.
Result<pa_context*> PulseConnection::connect_locked() {
  if (context_ != nullptr) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return context_;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      // The server went away (or the last attempt failed): start over with a new context.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      // The callbacks are cleared first, so the dropped context can no longer reach
      // on_context_state() or on_event().
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  if (context_ == nullptr) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Murmurpad");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.murmurpad.app");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Murmurpad",
                                            properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return fail("PulseAudio connection failed: cannot create a context");
    // Counts attempts, not successes: if the first context fails and the second connects, the
    // ready connection is number 2. Compare numbers for equality only.
    ++connection_number_;
    // A new context has no subscription at the server. With the old mask kept here,
    // subscribe_locked() would see no change and the listeners would stay silent after a
    // reconnect.
    subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
    pa_context_set_state_callback(context_, &on_context_state, this);
    // NOAUTOSPAWN keeps libpulse from starting a server itself. A context that fails here stays in
    // context_ and is replaced by the next call.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return fail(connection_failed(context_));
    }
  }
  ConnectTimer timer{.connection = this};
  pa_time_event* deadline = pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeout,
                                                  &on_connect_timeout, &timer);
  // The wait releases the lock, so the state is read anew after each wake-up. on_context_state()
  // and the timer both signal, which ends the loop on success, failure or timeout.
  while (true) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || timer.expired) break;
    pa_threaded_mainloop_wait(mainloop_);
  }
  // Needed on success too: an event left behind would fire later with a pointer to a `timer` that
  // is gone.
  if (deadline != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline);
  const pa_context_state_t state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    // Covers the listeners that were added while there was no server.
    subscribe_locked();
    return context_;
  }
  if (timer.expired && PA_CONTEXT_IS_GOOD(state)) {
    // A hung server: drop the attempt so the next request tries again.
    pa_context_disconnect(context_);
    // context_ is now terminated but not null, so the next call takes the replacing branch above,
    // and threads that joined this attempt leave their loops.
    return fail("PulseAudio connection failed: Timeout");
  }
  return fail(connection_failed(context_));
}

// A context has a single mask and a new subscription replaces the old one, so the masks of all
// listeners are joined: with sinks (1) subscribed and a listener for sources (2) added, 3 is sent.
// The answer is not awaited.
void PulseConnection::subscribe_locked() {
  pa_subscription_mask_t wanted = PA_SUBSCRIPTION_MASK_NULL;
  {
    std::lock_guard guard(listeners_mutex_);
    for (const Listener& listener : listeners_) {
      wanted = static_cast<pa_subscription_mask_t>(wanted | listener.mask);
    }
  }
  if (wanted == subscribed_ || context_ == nullptr ||
      pa_context_get_state(context_) != PA_CONTEXT_READY) {
    return;
  }
  pa_context_set_subscribe_callback(context_, &on_event, this);
  pa_operation* operation = pa_context_subscribe(context_, wanted, nullptr, nullptr);
  // After a failed call subscribed_ keeps its old value, so the next call tries again.
  if (operation != nullptr) {
    pa_operation_unref(operation);
    subscribed_ = wanted;
  }
}

void PulseConnection::on_context_state(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->signal();
  const pa_context_state_t state = pa_context_get_state(context);
  if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return;
  // The shared pointers are copied so that the calls run without the mutex: a listener may remove
  // itself, and its function lives until the call returns.
  std::vector<std::shared_ptr<std::function<void()>>> calls;
  {
    std::lock_guard guard(connection->listeners_mutex_);
    for (const LossListener& listener : connection->loss_listeners_) calls.push_back(listener.call);
  }
  for (const auto& call : calls) (*call)();
}

void PulseConnection::on_event(pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                               void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // The low bits hold the facility's number, the masks one bit per facility. A change of a source
  // is 0x11: the facility is 1, and 1 << 1 gives 2, PA_SUBSCRIPTION_MASK_SOURCE.
  const auto facility = static_cast<unsigned>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
  const auto bit = static_cast<pa_subscription_mask_t>(1u << facility);
  std::vector<std::shared_ptr<EventListener>> calls;
  {
    std::lock_guard guard(connection->listeners_mutex_);
    for (const Listener& listener : connection->listeners_) {
      if ((listener.mask & bit) != 0) calls.push_back(listener.call);
    }
  }
  for (const auto& call : calls) (*call)(event, index);
}

// May block while connecting and panics on the mainloop thread, so a listener must not add another
// one this way.
std::uint64_t PulseConnection::add_listener(pa_subscription_mask_t mask, EventListener listener) {
  std::uint64_t id = 0;
  {
    std::lock_guard guard(listeners_mutex_);
    id = next_listener_++;
    listeners_.push_back(Listener{
        .id = id, .mask = mask, .call = std::make_shared<EventListener>(std::move(listener))});
  }
  // The listener is already in the list, so a connection made here subscribes for it. On a context
  // that was ready before, context() does not subscribe, hence the call of its own below.
  Locked locked(*this);
  // Without a server the subscription is made at the next connection.
  if (locked.context()) subscribe_locked();
  return id;
}

// Takes only the mutex and never connects, unlike add_listener().
std::uint64_t PulseConnection::add_loss_listener(std::function<void()> listener) {
  std::lock_guard guard(listeners_mutex_);
  const std::uint64_t id = next_listener_++;
  loss_listeners_.push_back(
      LossListener{.id = id, .call = std::make_shared<std::function<void()>>(std::move(listener))});
  return id;
}

// Both lists draw ids from one counter, so an id matches in one of them at most. A call already
// copied out by a callback may still run after this returns. The server's mask shrinks only when
// subscribe_locked() next runs.
void PulseConnection::remove_listener(std::uint64_t id) {
  std::lock_guard guard(listeners_mutex_);
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
  std::erase_if(loss_listeners_, [id](const LossListener& listener) { return listener.id == id; });
}

std::optional<std::uint64_t> PulseConnection::ready_connection() {
  // context() is left out on purpose: it would connect.
  Locked locked(*this);
  if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY)
    return std::nullopt;
  return connection_number_;
}

Result<ServerInfo> PulseConnection::server_info() {
  Locked locked(*this);
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  ServerInfo info;
  // The callback may write to the local `info` because wait() returns only when the operation has
  // ended.
  Result<> done = locked.wait(pa_context_get_server_info(*context, &on_server_info, &info),
                              "Reading the server information");
  if (!done) return fail(done.error());
  return info;
}

Result<std::vector<SourceInfo>> PulseConnection::sources() {
  Locked locked(*this);
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  std::vector<SourceInfo> list;
  Result<> done = locked.wait(pa_context_get_source_info_list(*context, &on_source_info, &list),
                              "Listing the sources");
  if (!done) return fail(done.error());
  return list;
}

Result<std::optional<SourceInfo>> PulseConnection::default_source() {
  Locked locked(*this);
  Result<pa_context*> context = locked.context();
  if (!context) return fail(context.error());
  // The server resolves the name to its default source, the one its server information names;
  // without any source the request completes with nothing.
  std::vector<SourceInfo> found;
  Result<> done = locked.wait(
      pa_context_get_source_info_by_name(*context, "@DEFAULT_SOURCE@", &on_source_info, &found),
      "Reading the default source");
  if (!done) return fail(done.error());
  // No source is a success with an empty value, distinct from the failed request above.
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace murmurpad::platform::pulse
