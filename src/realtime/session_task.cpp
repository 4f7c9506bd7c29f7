/*
 * Turns what happens in a session (audio, losses, the stop signal, timers, the provider's end)
 * into events that one coroutine, AudioPump::run, handles in order. Small helper coroutines do the
 * waiting and send the events; run and the methods it calls own the phase, which decides what an
 * event means. run_realtime_session_task subscribes to the recording's audio and starts the pump,
 * and run_and_report_realtime_session wraps it and logs a failure. ChildTasks ties the helpers'
 * lives to the pump's.
 */
#include "realtime/session_task.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/provider_session.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/task.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
using sessions::AudioChunk;
using ProviderJoin = runtime::JoinResult<Result<>>;

// Everything the pump reacts to arrives on one channel, so no wait ever races another and no
// chunk or signal can be lost between them.
struct PumpEvent {
  enum class Kind {
    chunk,
    lagged,
    stream_ended,
    stop,
    backlog_done,
    provider_finished,
    drain_quiet,
    provider_deadline,
  };
  explicit PumpEvent(Kind with_kind, std::uint64_t with_count = 0)
      : kind(with_kind), count(with_count) {}

  Kind kind;
  // Missed chunks, or the generation of a drain timer.
  std::uint64_t count;
  // Filled only for Kind::chunk, as `provider` is only for Kind::provider_finished; run()
  // dereferences `provider` on the strength of that.
  AudioChunk chunk{};
  std::optional<ProviderJoin> provider{};
};

using Events = runtime::UnboundedSender<PumpEvent>;

// The received value is ignored: the end of the wait counts as the stop, whatever it brought.
asio::awaitable<void> forward_stop(StopSignal stop, Events events) {
  (void)co_await stop.recv();
  (void)events.send(PumpEvent(PumpEvent::Kind::stop));
}

// Waits on a copy of the handle that ChildTasks also holds, so the pump can still abort the
// provider while this join is pending.
asio::awaitable<void> forward_provider(runtime::JoinHandle<Result<>> provider, Events events) {
  PumpEvent event(PumpEvent::Kind::provider_finished);
  event.provider = co_await provider.join();
  (void)events.send(std::move(event));
}

// A lag is not an end: the missed count is passed on in its place among the chunks and reading
// continues. The other channel errors end the stream, and a failed send means that the pump no
// longer listens.
asio::awaitable<void> forward_live(runtime::BroadcastReceiver<AudioChunk> live, Events events) {
  for (;;) {
    runtime::ChannelResult<AudioChunk> item = co_await live.recv();
    if (item) {
      PumpEvent event(PumpEvent::Kind::chunk);
      event.chunk = std::move(*item);
      if (!events.send(std::move(event))) co_return;
    } else if (item.error().kind() == runtime::ChannelError::Kind::lagged) {
      if (!events.send(PumpEvent(PumpEvent::Kind::lagged, item.error().skipped()))) co_return;
    } else {
      (void)events.send(PumpEvent(PumpEvent::Kind::stream_ended));
      co_return;
    }
  }
}

// The recording so far is already recorded: it may wait for room in the queue.
asio::awaitable<void> send_backlog(std::vector<AudioChunk> backlog, RealtimeAudioSender queue,
                                   Events events) {
  for (AudioChunk& chunk : backlog) {
    if (chunk.samples.empty()) continue;
    auto sent = co_await queue.send(std::move(chunk));
    // A closed queue ends the backlog early, yet backlog_done is still sent below. The pump then
    // goes live and learns from its own sends that the provider let go.
    if (!sent) break;
  }
  (void)events.send(PumpEvent(PumpEvent::Kind::backlog_done));
}

// Timers are not cancelled one by one. A drain timer carries its generation back, so that run()
// can ignore one that a newer timer has replaced.
asio::awaitable<void> fire_after(runtime::Clock* clock, runtime::Clock::Duration delay,
                                 Events events, PumpEvent::Kind kind, std::uint64_t generation) {
  co_await clock->sleep_for(delay);
  (void)events.send(PumpEvent(kind, generation));
}

// Flattens two layers of failure: the task itself failing to join, and the error that the provider
// session returned.
Result<> provider_outcome(ProviderJoin joined) {
  if (!joined) return fail("Realtime provider task join error: " + joined.error().text());
  return std::move(*joined);
}

// The pump's helper tasks end with it, whichever way it ends; the provider task too, unless the
// pump let it go.
class ChildTasks {
 public:
  explicit ChildTasks(runtime::JoinHandle<Result<>> provider) : provider_(std::move(provider)) {}
  ~ChildTasks() {
    for (auto& child : children_) child.abort();
    if (provider_) provider_->abort();
  }
  // The destructor aborts the tasks, so a copy going out of scope would stop work that the
  // original still needs.
  ChildTasks(const ChildTasks&) = delete;
  ChildTasks& operator=(const ChildTasks&) = delete;

  void add(runtime::JoinHandle<void> child) { children_.push_back(std::move(child)); }
  void abort_provider() {
    if (provider_) provider_->abort();
  }
  // Forgets the handle without aborting, so the destructor then leaves the provider alone.
  void release_provider() { provider_.reset(); }

 private:
  std::optional<runtime::JoinHandle<Result<>>> provider_;
  std::vector<runtime::JoinHandle<void>> children_;
};

// The state machine of one session. Only the run() coroutine and the helpers it calls touch its
// members; the spawned tasks get copies of the senders and talk back through events. The object
// must outlive run(), which uses its members across each co_await.
class AudioPump {
 public:
  AudioPump(SessionTaskContext context, RealtimeEmitter emitter, SharedSilenceGate gate,
            asio::any_io_executor executor)
      : context_(context),
        buffer_(emitter.buffer),
        gate_(std::move(gate)),
        executor_(std::move(executor)) {
    auto [events_sender, events] = runtime::unbounded_channel<PumpEvent>();
    events_sender_.emplace(std::move(events_sender));
    events_.emplace(std::move(events));
  }

  // Starts the provider and the helper tasks, then handles one event at a time until an outcome is
  // known. Whichever co_return is taken, `children` is destroyed and aborts what is still attached
  // to it.
  asio::awaitable<Result<>> run(RealtimeKind kind, RealtimeSessionConfig config,
                                RealtimeEmitter emitter, StopSignal stop,
                                sessions::SessionAudioSubscription subscription) {
    auto [queue_sender, queue_receiver] = runtime::channel<AudioChunk>(kProviderQueueChunks);
    queue_.emplace(std::move(queue_sender));
    auto provider = runtime::spawn(
        executor_, run_realtime_provider_session(kind, std::move(config), std::move(emitter),
                                                 std::move(queue_receiver)));
    ChildTasks children(provider);
    children.add(runtime::spawn(executor_, forward_provider(provider, *events_sender_)));
    children.add(runtime::spawn(executor_, forward_stop(std::move(stop), *events_sender_)));
    // This handle is also kept outside `children`, because a stop during the backlog has to abort
    // this one task and wait for its end.
    runtime::JoinHandle<void> backlog = runtime::spawn(
        executor_, send_backlog(std::move(subscription.backlog), *queue_, *events_sender_));
    children.add(backlog);
    // Subscribed but not yet read: forwarding starts after the backlog, so that live audio cannot
    // overtake older audio in the queue. Chunks missed in the meantime show up as a lag.
    live_.emplace(std::move(subscription.live));

    for (;;) {
      runtime::ChannelResult<PumpEvent> received = co_await events_->recv();
      if (!received) co_return fail("Realtime session events ended");
      PumpEvent& event = *received;
      switch (event.kind) {
        case PumpEvent::Kind::backlog_done:
          // The event may already be in the channel when a stop aborts the backlog task; by then
          // the phase is drain and must not go back to live.
          if (phase_ == Phase::backlog) {
            phase_ = Phase::live;
            start_live(children);
          }
          break;
        case PumpEvent::Kind::stop:
          if (phase_ == Phase::backlog) {
            // The rest of the backlog is skipped; its sender must be gone before the queue closes.
            backlog.abort();
            (void)co_await backlog.join();
            // Live audio that arrived during the backlog has not been read yet; without this the
            // drain would have nothing to collect.
            start_live(children);
          }
          if (phase_ == Phase::backlog || phase_ == Phase::live) enter_drain(children);
          break;
        case PumpEvent::Kind::chunk:
          if (phase_ == Phase::live || phase_ == Phase::drain) {
            // A closed queue ends a live session at once and as a success. During the drain it
            // only closes our side, and the provider's outcome is still awaited.
            if (!offer(std::move(event.chunk))) {
              if (phase_ == Phase::live) {
                // The provider let go of its queue: it runs on, unobserved.
                children.release_provider();
                co_return Result<>();
              }
              close_queue(children);
            } else if (phase_ == Phase::drain) {
              // Each chunk restarts the quiet period. With the stop at 0 ms and a chunk at 50 ms,
              // the first timer fires at 80 ms with generation 1 and is ignored; generation 2
              // closes the queue at 130 ms.
              arm_drain_timer(children);
            }
          }
          break;
        case PumpEvent::Kind::lagged:
          buffer_->record_lagged_audio_chunks(event.count);
          // Missed chunks also show that audio is still flowing, so they extend the drain as a
          // received chunk does.
          if (phase_ == Phase::drain) arm_drain_timer(children);
          break;
        case PumpEvent::Kind::stream_ended:
          if (phase_ == Phase::live || phase_ == Phase::drain) close_queue(children);
          break;
        case PumpEvent::Kind::drain_quiet:
          // Only the newest timer may close the queue; an older one was overtaken by audio.
          if (phase_ == Phase::drain && event.count == drain_generation_) close_queue(children);
          break;
        case PumpEvent::Kind::provider_finished:
          // While draining, the outcome is set aside and the drain goes on; the check after the
          // switch returns it once the phase is closing.
          if (phase_ == Phase::drain) {
            finished_early_ = std::move(event.provider);
            break;
          }
          children.release_provider();
          co_return provider_outcome(std::move(*event.provider));
        case PumpEvent::Kind::provider_deadline:
          if (phase_ == Phase::closing) {
            children.abort_provider();
            co_return fail("Realtime provider session did not end within 15 s");
          }
          break;
      }
      // An outcome set aside during the drain sends no second event. Without this check the pump
      // would wait for the 15 s deadline and report a failure for a provider that had already
      // ended.
      if (phase_ == Phase::closing && finished_early_) {
        children.release_provider();
        co_return provider_outcome(std::move(*finished_early_));
      }
    }
  }

 private:
  // Moves forward only. A stop goes from backlog or live to drain, and the end of the stream leads
  // from live straight to closing.
  enum class Phase { backlog, live, drain, closing };

  void start_live(ChildTasks& children) {
    // live_ is given away once; a later call finds it empty and does nothing, so there is never a
    // second reader.
    if (!live_) return;
    children.add(runtime::spawn(executor_, forward_live(std::move(*live_), *events_sender_)));
    live_.reset();
  }

  // False when the provider has let go of the queue. A full queue drops the chunk: the recording
  // is never held up.
  bool offer(AudioChunk chunk) {
    // Fed before the send, which moves the chunk away. A chunk that the full queue then drops can
    // therefore still open the gate.
    gate_->feed(chunk);
    auto sent = queue_->try_send(std::move(chunk));
    if (sent) return true;
    if (sent.error().kind() == runtime::ChannelError::Kind::full) {
      buffer_->record_dropped_audio_chunk();
      return true;
    }
    return false;
  }

  void enter_drain(ChildTasks& children) {
    phase_ = Phase::drain;
    arm_drain_timer(children);
  }

  void arm_drain_timer(ChildTasks& children) {
    ++drain_generation_;
    children.add(runtime::spawn(executor_,
                                fire_after(context_.clock, kDrainQuietLimit, *events_sender_,
                                           PumpEvent::Kind::drain_quiet, drain_generation_)));
  }

  // The end of the queue tells the provider that the audio is over.
  void close_queue(ChildTasks& children) {
    phase_ = Phase::closing;
    // Lets go of the pump's own sender; the backlog task's copy is already gone, as that task has
    // finished or was aborted and joined. offer() dereferences queue_, so it must not be called
    // from here on, which the phase check on chunks ensures.
    queue_.reset();
    children.add(runtime::spawn(executor_,
                                fire_after(context_.clock, kProviderEndLimit, *events_sender_,
                                           PumpEvent::Kind::provider_deadline, 0)));
  }

  SessionTaskContext context_;
  SharedResultBuffer buffer_;
  SharedSilenceGate gate_;
  asio::any_io_executor executor_;
  std::optional<Events> events_sender_;
  std::optional<runtime::Receiver<PumpEvent>> events_;
  std::optional<RealtimeAudioSender> queue_;
  std::optional<runtime::BroadcastReceiver<AudioChunk>> live_;
  std::optional<ProviderJoin> finished_early_;
  Phase phase_ = Phase::backlog;
  // The number of the newest drain timer; raising it makes the earlier ones void.
  std::uint64_t drain_generation_ = 0;
};

}  // namespace

asio::awaitable<Result<>> run_realtime_session_task(SessionTaskContext context,
                                                    RealtimeSessionConfig config,
                                                    RealtimeEmitter emitter, StopSignal stop,
                                                    SharedSilenceGate gate, RealtimeKind kind) {
  // These checks come before the pump exists, so a missing id or an unknown session fails without
  // starting a provider.
  if (!emitter.session_id) co_return fail("Realtime session missing session_id");
  std::optional<sessions::SessionAudioSubscription> subscription =
      context.pool->subscribe_session_audio(*emitter.session_id);
  if (!subscription) co_return fail("Realtime session " + *emitter.session_id + " not found");
  // The emitter is copied here because the next statement moves it into run(); the pump itself
  // keeps only its buffer.
  AudioPump pump(context, emitter, std::move(gate), co_await asio::this_coro::executor);
  co_return co_await pump.run(kind, std::move(config), std::move(emitter), std::move(stop),
                              std::move(*subscription));
}

asio::awaitable<void> run_and_report_realtime_session(SessionTaskContext context,
                                                      RealtimeSessionConfig config,
                                                      RealtimeEmitter emitter, StopSignal stop,
                                                      SharedSilenceGate gate, RealtimeKind kind) {
  Result<> outcome = co_await run_realtime_session_task(context, std::move(config),
                                                        std::move(emitter), std::move(stop),
                                                        std::move(gate), kind);
  if (outcome) co_return;
  // The error is plain text, so the quota case is recognised by this exact, case-sensitive phrase.
  // Changing the wording where the error is made would send it to the general message.
  if (outcome.error().find("quota exceeded") != std::string::npos) {
    log::warn(kManagerTarget, "Realtime provider session rejected (quota exceeded): " + outcome.error());
  } else {
    log::warn(kManagerTarget, "Realtime provider session terminated with error: " + outcome.error());
  }
  // Nothing more: the recording and its batch transcription go on, and only a dictation that
  // fails shows an error.
}

}  // namespace murmurpad::realtime
