// The one process-wide connection to the PulseAudio server (PipeWire's pulse server works too):
// a pa_threaded_mainloop with one pa_context, shared by every user of the sound server (device
// lists, the capture stream, volume and mute, the sample cache).
//
// The mainloop thread runs every libpulse callback. Callbacks must be short and must never wait
// for a round trip (that would wait for the thread they run on). Blocking round trips are for
// the blocking pool or dedicated threads; they take the mainloop lock themselves.
//
// When the server goes away the context fails; the next request connects anew, so a restarted
// server is picked up without restarting the program. Requests on a lost server fail with
// "PulseAudio connection failed: <reason>".
//
// Writing a request of one's own (all inside one Locked scope):
//
//   PulseConnection& pulse = PulseConnection::instance();
//   PulseConnection::Locked locked(pulse);
//   Result<pa_context*> context = locked.context();   // connects when needed
//   if (!context) return fail(context.error());
//   Reply reply;                                       // filled by the callback
//   Result<> done = locked.wait(pa_context_get_sink_info_by_name(*context, name, &on_sink, &reply),
//                               "get sink info");
//
// The callback only fills `reply`; Locked::wait() returns once the operation has completed.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::platform::pulse {

// The server's current defaults, as pulse names ("alsa_input.usb-...", "mic1").
struct ServerInfo {
  std::string default_sink;
  std::string default_source;
};

// One capture source as the server lists it.
struct SourceInfo {
  std::uint32_t index = 0;
  std::string name;         // pulse name, used to open the source
  std::string description;  // the name people see
  bool is_monitor = false;  // the monitor of an output (not a microphone)
  std::uint32_t rate = 0;   // native sample rate
  std::uint8_t channels = 0;
};

// Called on the mainloop thread for every subscribed server event.
using EventListener = std::function<void(pa_subscription_event_type_t event, std::uint32_t index)>;

class PulseConnection {
 public:
  // The process-wide connection; its mainloop thread starts on first use. It is never destroyed,
  // so its thread can serve callbacks until the process ends.
  static PulseConnection& instance();

  // The mainloop lock, held for one request or one stream operation. Recursive locking is not
  // allowed; a Locked must never be created on the mainloop thread itself (callbacks already
  // hold the lock).
  class Locked {
   public:
    explicit Locked(PulseConnection& connection);
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // The ready context, connecting first when there is none or the last one failed.
    Result<pa_context*> context();
    // Waits (releasing the lock while waiting) until `operation` has completed, and unrefs it.
    // A null operation is the failure of the call that should have made it: "<what> failed:
    // <context error>". An operation cancelled because the connection broke fails with
    // "PulseAudio connection failed: <reason>".
    Result<> wait(pa_operation* operation, std::string_view what);
    // Waits until woken by signal() (or by any operation completing); the lock is released while
    // waiting. For stream set-ups that wait for a state change.
    void wait_for_signal();
    // The context's last error as text.
    std::string last_error();
    // Which connection context() answered: it changes with every new connection, so state the
    // server keeps for us (a cached sample) is known to be gone after a reconnect.
    std::uint64_t connection_number() const;

   private:
    PulseConnection& connection_;
  };

  // Wakes every waiter; callable from callbacks on the mainloop thread.
  void signal();

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  bool in_mainloop_thread() const;

  // The server's defaults; blocking.
  Result<ServerInfo> server_info();
  // Every source, monitors included, in the server's order; blocking.
  Result<std::vector<SourceInfo>> sources();
  // The server's default source (a monitor too), none when it has no source; one round trip,
  // blocking.
  Result<std::optional<SourceInfo>> default_source();

  // The number of the connection (see Locked::connection_number) when it is ready; none when
  // there is none or it was lost. No round trip: the server is not asked.
  std::optional<std::uint64_t> ready_connection();

  // Adds a listener for server events of the given facilities (PA_SUBSCRIPTION_MASK_*); it stays
  // for the life of the process and survives reconnects. Answers an id for remove_listener().
  std::uint64_t add_listener(pa_subscription_mask_t mask, EventListener listener);
  // Adds a listener called on the mainloop thread whenever a connection fails or ends (the server
  // went away, or an attempt to reach it failed): events may have been missed, and nothing
  // connects again before the next request. Answers an id for remove_listener().
  std::uint64_t add_loss_listener(std::function<void()> listener);
  void remove_listener(std::uint64_t id);

 private:
  PulseConnection();
  ~PulseConnection() = delete;

  // With the lock held.
  Result<pa_context*> connect_locked();
  void subscribe_locked();
  static void on_context_state(pa_context* context, void* self);
  static void on_event(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index,
                       void* self);

  struct Listener {
    std::uint64_t id;
    pa_subscription_mask_t mask;
    std::shared_ptr<EventListener> call;
  };

  struct LossListener {
    std::uint64_t id;
    std::shared_ptr<std::function<void()>> call;
  };

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  std::uint64_t connection_number_ = 0;  // counts the contexts made
  pa_subscription_mask_t subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;
  std::vector<LossListener> loss_listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace murmurpad::platform::pulse
