/*
 * Runs the life of each recording: start_recording claims an Idle session and resets it,
 * push_session_audio appends samples to the current one, stop and cancel move it to Processing,
 * and recycle returns it to Idle. Events go out after the session has changed, and subscribers are
 * called synchronously on the thread that caused the event. Realtime readers attach through
 * subscribe_session_audio and get the stored blocks plus a live channel. Sessions are reused and
 * never replaced in the array, so a start has to overwrite what the last use left behind. Where
 * two session locks are needed, sender_mutex_ is taken before chunks_mutex_.
 */
#include "sessions/session_pool.hpp"

#include <algorithm>
#include <limits>

#include "log/log.hpp"
#include "sessions/log_text.hpp"

namespace murmurpad::sessions {
namespace {

// Log target of one line only, the warning about a release without a holder; the pool's other
// lines go to kPoolTarget.
constexpr std::string_view kCoreTarget = "murmurpad_speech_pubsub::core";
// A holder count above this is treated as a counting error rather than as real holders: 1000 still
// keeps a session in Processing, 1001 is reset to 0 by try_reset_session_to_idle.
constexpr std::uint64_t kAbnormalSubscriberCount = 1000;
// Room for blocks set aside once per session. Clearing a vector keeps its capacity, so later
// recordings in the same session reuse it and only grow past 1000 blocks.
constexpr std::size_t kReservedChunks = 1000;

// Keeps the sending half only; receivers are made later by subscribe(). Used for a new session and
// again at each start.
runtime::BroadcastSender<AudioChunk> new_audio_channel() {
  // The receiving side is dropped at once: a channel without receivers keeps nothing.
  return runtime::broadcast<AudioChunk>(kAudioChannelSlots).first;
}

}  // namespace

// Idle shares the final return, so a value outside the enum also yields "Idle" instead of running
// off the end.
std::string_view session_state_name(SessionState state) {
  switch (state) {
    case SessionState::Recording:
      return "Recording";
    case SessionState::Processing:
      return "Processing";
    case SessionState::Idle:
      break;
  }
  return "Idle";
}

// The session has an id before its first recording, so lookups and log lines work at once. Its
// generation is still 0, which no recording uses because the first start hands out 1.
RecordingSession::RecordingSession() : id_(new_uuid_text()), sender_(new_audio_channel()) {
  chunks_.reserve(kReservedChunks);
}

// Returns a copy made under the lock, since start_recording replaces the string while other
// threads may be reading it.
core::SessionId RecordingSession::id() const {
  std::lock_guard lock(id_mutex_);
  return id_;
}

// Each part is read on its own, so a line written during a start or stop can mix old and new
// values. Do not call it with id_mutex_ held: id() locks that mutex, which is not recursive.
std::string RecordingSession::describe() const {
  return "id=" + id() + ", state=" + std::string(session_state_name(state())) +
         ", gen=" + std::to_string(generation()) + ", subs=" + std::to_string(subscriber_count());
}

// The dispatch time starts at now, so the first audio event goes out no earlier than one interval
// after construction. This is the only place that assigns the array's slots, which is why they are
// read elsewhere without a lock.
SessionPool::SessionPool(runtime::Clock& clock) : clock_(clock), last_audio_dispatch_(clock.now()) {
  for (SessionRef& session : sessions_) session = std::make_shared<RecordingSession>();
}

// The pointer must not be null. Duplicates are not looked for: a subscriber added twice is called
// twice per event. Delivery follows the order of adding.
void SessionPool::add_subscriber(std::shared_ptr<SessionSubscriber> subscriber) {
  // Read before the pointer is moved into the list, because the log line below still needs the
  // name.
  const std::string name(subscriber->subscriber_name());
  std::size_t total = 0;
  {
    std::unique_lock lock(subscribers_mutex_);
    subscribers_.push_back(std::move(subscriber));
    total = subscribers_.size();
  }
  log::info(kPoolTarget, "📢 [SessionPool] Subscriber added: " + name +
                             " (total: " + std::to_string(total) + ")");
}

Result<core::SessionId> SessionPool::start_recording(std::string source,
                                                     std::optional<TraceContext> trace) {
  log::info(kPoolTarget, "🎤 [SessionPool] Starting recording...");
  const std::size_t from = current_index();
  std::optional<std::size_t> found;
  // The search begins at the current index and wraps, so each slot is tried once: from 8 the order
  // is 8, 9, 0, 1 and on to 7. When none is Idle the start fails with the index unchanged and no
  // event published.
  for (std::size_t step = 0; step < kPoolSize; ++step) {
    const std::size_t index = (from + step) % kPoolSize;
    if (sessions_[index]->state() == SessionState::Idle) {
      found = index;
      break;
    }
  }
  if (!found) return fail("No available session in pool (all busy)");
  // From here on push_session_audio and stop_recording work on this slot, as both follow the
  // current index.
  current_index_.store(*found, std::memory_order_release);
  RecordingSession& session = *sessions_[*found];

  std::uint64_t previous = generation_counter_.load(std::memory_order_acquire);
  std::uint64_t generation = 0;
  do {
    // The counter stops at its maximum instead of wrapping to 0, which would make old generations
    // valid again. A failed exchange reloads `previous`, so the next generation is worked out anew
    // from the value another thread stored.
    generation = previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
  } while (
      !generation_counter_.compare_exchange_weak(previous, generation, std::memory_order_acq_rel));

  const core::SessionId id = new_uuid_text();
  {
    std::lock_guard lock(session.id_mutex_);
    session.id_ = id;
  }
  session.state_.store(SessionState::Recording, std::memory_order_release);
  // A starting value that holds until the first push stores the stream's own rate.
  session.sample_rate_.store(16000, std::memory_order_release);
  {
    std::lock_guard lock(session.times_mutex_);
    session.start_time_ = clock_.now();
    // An empty stop time matters later: get_session_duration gives no length for a Processing
    // session without one.
    session.stop_time_.reset();
  }
  session.generation_.store(generation, std::memory_order_release);
  {
    std::lock_guard lock(session.chunks_mutex_);
    session.chunks_.clear();
    // Changed under chunks_mutex_ together with the blocks, so that the total and the stored
    // blocks stay in step.
    session.total_samples_.store(0, std::memory_order_release);
  }
  {
    // Dropping the old sender closes the old channel: its receivers drain what was queued for
    // them and then see "closed", never a chunk of this recording.
    std::optional<runtime::BroadcastSender<AudioChunk>> old;
    // Declared after `old`, so the lock is released first and the old sender is destroyed outside
    // it. The lock is exclusive because pushes and subscriptions use the sender under a shared
    // one.
    std::unique_lock lock(session.sender_mutex_);
    old = std::exchange(session.sender_, new_audio_channel());
  }
  // A recording starts without holders; stop_recording adds the one that processing_complete
  // releases. A count of 0 does not free a session while it is Recording, since only Processing
  // sessions are reset.
  session.subscriber_count_.store(0, std::memory_order_release);
  {
    TraceContext context = trace ? std::move(*trace) : create_trace_context("recording");
    record_span_session_id(context, id);
    // Declared before the lock so that the previous trace is destroyed after the mutex is
    // released.
    std::optional<TraceContext> old;
    std::lock_guard lock(session.trace_mutex_);
    old = std::exchange(session.trace_context_, std::move(context));
  }
  // Published once id, generation, channel and trace are in place, because subscribers run inside
  // this call and may look the session up at once. No session lock may be held here, as the span
  // lookup takes the id and trace mutexes.
  publish(SessionEvent(StartEvent{std::move(source), clock_.now(), id, generation}));
  log_snapshot("start_recording");
  log::info(kPoolTarget, "✅ [SessionPool] Recording started: " + id);
  return id;
}

Result<core::SessionId> SessionPool::stop_recording() {
  log::info(kPoolTarget, "⏹️ [SessionPool] Stopping recording...");
  const std::size_t index = current_index();
  // Guards the array access below; the indexes stored by start and advance_current_index are below
  // kPoolSize.
  if (index >= kPoolSize) return fail("Invalid current session index");
  RecordingSession& session = *sessions_[index];
  const core::SessionId id = session.id();
  const std::uint64_t generation = session.generation();
  {
    std::lock_guard lock(session.times_mutex_);
    // Set before the state changes, because a reader that sees Processing expects a stop time to
    // measure the length from.
    session.stop_time_ = clock_.now();
  }
  session.state_.store(SessionState::Processing, std::memory_order_release);
  // This holder keeps the session and its samples until processing_complete names the same id and
  // generation. Without it the recycle() below would clear the audio before it was transcribed.
  const std::uint64_t count = session.subscriber_count_.fetch_add(1) + 1;
  log::info(kPoolTarget, "👥 [Session] subscribe -> " + std::to_string(count) + " (session=" + id +
                             " state=Processing gen=" + std::to_string(generation) + ")");
  publish(SessionEvent(EndEvent{id, generation, clock_.now()}));
  // Moves on so that the next start tries another slot first, while this one may stay in
  // Processing for some time.
  advance_current_index();
  recycle();
  log_snapshot("stop_recording");
  log::info(kPoolTarget, "✅ [SessionPool] Recording stopped: " + id);
  return id;
}

Result<core::SessionId> SessionPool::cancel_recording() {
  log::info(kPoolTarget, "🚫 [SessionPool] Cancelling recording...");
  // Sessions are collected first, each with the generation it had when seen Recording, and the
  // events below carry that generation. The returned id is that of the first one in array order.
  std::vector<std::pair<SessionRef, std::uint64_t>> recording;
  for (const SessionRef& session : sessions_) {
    if (session->state() == SessionState::Recording) {
      recording.emplace_back(session, session->generation());
    }
  }
  if (!recording.empty()) {
    log::info(kPoolTarget, "🚫 [SessionPool] Cancelling " + std::to_string(recording.size()) +
                               " Recording session(s)");
    core::SessionId first;
    for (const auto& [session, generation] : recording) {
      const core::SessionId id = session->id();
      if (first.empty()) first = id;
      session->state_.store(SessionState::Processing, std::memory_order_release);
      // Sent before recycle(), while the session still has its trace for the span and its samples
      // for a subscriber that wants them.
      publish(SessionEvent(CancelEvent{id, generation, clock_.now()}));
      log::info(kPoolTarget, "🚫 [SessionPool] Session cancelled: " + id);
    }
    advance_current_index();
    // No holder was added for a cancelled recording, so a count of 0 lets it go straight back to
    // Idle here.
    recycle();
    log_snapshot("cancel_recording");
    log::info(kPoolTarget, "✅ [SessionPool] Recording cancelled: " + first);
    return first;
  }
  // With nothing Recording, the current session is pushed through Processing instead and no
  // CancelEvent is sent. If it has no holder, recycle() clears it and makes it Idle; if it has
  // one, it stays in Processing until the release.
  const std::size_t index = current_index();
  if (index >= kPoolSize) return fail("Invalid current session index");
  RecordingSession& session = *sessions_[index];
  const core::SessionId id = session.id();
  log::info(kPoolTarget, "🚫 [SessionPool] No Recording sessions found, cancelling current: " + id);
  session.state_.store(SessionState::Processing, std::memory_order_release);
  advance_current_index();
  recycle();
  log_snapshot("cancel_recording");
  return id;
}

void SessionPool::processing_complete(const core::SessionId& session_id, std::uint64_t generation) {
  log::info(kPoolTarget, "✅ [SessionPool] Processing complete: " + session_id +
                             " (gen=" + std::to_string(generation) + ")");
  log_snapshot("processing_complete:before");
  // An Idle session keeps its id until its next start, so a repeated completion can still find it;
  // it then meets a count of 0 and only logs the warning.
  if (SessionRef session = find_session_by_id(session_id)) {
    const std::uint64_t current = session->generation();
    if (current == generation) {
      std::uint64_t count = session->subscriber_count_.load(std::memory_order_acquire);
      bool released = false;
      // Decrements without going below zero. A failed exchange reloads `count`, and the loop ends
      // if another thread has brought it to 0. After success `count` holds the old value: with one
      // holder it is 1, so the log shows 0 left and was_last true.
      while (count > 0) {
        if (session->subscriber_count_.compare_exchange_weak(count, count - 1,
                                                             std::memory_order_acq_rel)) {
          released = true;
          break;
        }
      }
      if (!released) {
        log::warn(kCoreTarget, "Attempted to decrement subscriber ref count below zero, ignoring");
      }
      const std::uint64_t now_count = released ? count - 1 : 0;
      log::info(kPoolTarget, "👥 [Session] unsubscribe -> " + std::to_string(now_count) +
                                 " (session=" + session_id +
                                 " state=" + std::string(session_state_name(session->state())) +
                                 " gen=" + std::to_string(current) + ")");
      log::info(kPoolTarget, "🔓 [SessionPool] Released subscriber for session " + session_id +
                                 " (was_last=" + bool_text(released && count == 1) + ")");
    } else {
      log::warn(kPoolTarget, "⚠️ [SessionPool] Generation mismatch for session " + session_id +
                                 ": expected " + std::to_string(current) + ", got " +
                                 std::to_string(generation));
    }
  } else {
    log::warn(kPoolTarget, "⚠️ [SessionPool] Session " + session_id +
                               " not found for processing complete notification");
  }
  recycle();
  log_snapshot("processing_complete:after");
  // Sent even when the session was not found or the generation did not match, with the caller's
  // own values, so a subscriber has to compare them itself.
  publish(SessionEvent(ProcessingCompleteEvent{session_id, generation, clock_.now()}));
}

// Looks at every slot, not just the one that changed, so a session left waiting by an earlier step
// is picked up too.
void SessionPool::recycle() {
  for (const SessionRef& session : sessions_) {
    if (try_reset_session_to_idle(*session)) {
      log::info(kPoolTarget, "🔁 [SessionPool] Session recycled and ready: " + session->id());
      log_snapshot("recycle");
    }
  }
}

// Returns true only to the caller whose exchange moved the session from Processing to Idle. A
// session with holders, or in another state, keeps its recording data.
bool SessionPool::try_reset_session_to_idle(RecordingSession& session) {
  const std::uint64_t count = session.subscriber_count();
  if (count > kAbnormalSubscriberCount) {
    log::warn(kPoolTarget, "⚠️ [SessionPool] subscriber_count abnormal (" +
                               std::to_string(count) + "), force resetting to 0");
    session.subscriber_count_.store(0, std::memory_order_release);
  } else if (count != 0) {
    return false;
  }
  // Only one caller may move the session out of Processing.
  SessionState expected = SessionState::Processing;
  if (session.state() != SessionState::Processing) return false;
  {
    std::lock_guard lock(session.chunks_mutex_);
    session.chunks_.clear();
    session.total_samples_.store(0, std::memory_order_release);
  }
  {
    std::lock_guard lock(session.times_mutex_);
    session.start_time_.reset();
    session.stop_time_.reset();
  }
  // Lives outside the locked block, so the trace is destroyed on return, with trace_mutex_ long
  // released.
  std::optional<TraceContext> old;
  {
    std::lock_guard lock(session.trace_mutex_);
    old = std::exchange(session.trace_context_, std::nullopt);
  }
  session.subscriber_count_.store(0, std::memory_order_release);
  // Idle is stored last: from that moment a start may claim the session, so the clearing has to
  // come first.
  return session.state_.compare_exchange_strong(expected, SessionState::Idle,
                                                std::memory_order_acq_rel);
}

// Holders are counted for Recording sessions only, and sessions in Processing are counted as
// pending. Right after the first stop, with the holder not yet released, the line shows
// active_consumers=0 and pending_sessions=1.
void SessionPool::log_snapshot(std::string_view label) const {
  std::uint64_t active_consumers = 0;
  std::size_t pending = 0;
  std::string details;
  for (const SessionRef& session : sessions_) {
    const SessionState state = session->state();
    if (state == SessionState::Recording) active_consumers += session->subscriber_count();
    if (state == SessionState::Processing) ++pending;
    if (!details.empty()) details += " | ";
    details += session->describe();
  }
  log::info(kPoolTarget, "📊 [SessionPool] Snapshot@" + std::string(label) +
                             " | active_consumers=" + std::to_string(active_consumers) +
                             " pending_sessions=" + std::to_string(pending) + " details=[" +
                             details + "]");
}

// Finds sessions in any state, including Idle ones that still carry their last id. The caller must
// not hold an id_mutex_, as each is locked in turn.
SessionRef SessionPool::find_session_by_id(const core::SessionId& session_id) const {
  for (const SessionRef& session : sessions_) {
    std::lock_guard lock(session->id_mutex_);
    if (session->id_ == session_id) return session;
  }
  return nullptr;
}

SessionRef SessionPool::current_session() const {
  const std::size_t index = current_index();
  return index < kPoolSize ? sessions_[index] : nullptr;
}

bool SessionPool::any_in_state(SessionState state) const {
  return first_in_state(state) != nullptr;
}

// Goes by array order, not by age, and the state may have changed by the time the caller uses the
// session.
SessionRef SessionPool::first_in_state(SessionState state) const {
  for (const SessionRef& session : sessions_) {
    if (session->state() == state) return session;
  }
  return nullptr;
}

SessionAudioData SessionPool::get_session_audio(const RecordingSession& session) {
  // Read before the blocks are copied, so a push in between can add blocks beyond this total. The
  // loop cuts them off: with a total of 1000 and three blocks of 480 it takes 480, 480 and 40.
  const std::uint64_t total = session.total_samples();
  SessionAudioData audio{.samples = {}, .sample_rate = session.sample_rate()};
  std::vector<SampleBlock> blocks;
  {
    std::lock_guard lock(session.chunks_mutex_);
    // Only the list of blocks is copied under the lock; joining the samples happens afterwards, so
    // a push is not held up by it.
    blocks = session.chunks_;
  }
  audio.samples.reserve(total);
  for (const SampleBlock& block : blocks) {
    const std::size_t room = total - audio.samples.size();
    if (room == 0) break;
    // first() must not be asked for more than the block holds, hence the smaller of the two sizes.
    const std::span<const float> view = block.view().first(std::min(room, block.size()));
    audio.samples.insert(audio.samples.end(), view.begin(), view.end());
  }
  return audio;
}

// Gives the time so far while Recording and the fixed length while Processing: a start at 10 s and
// a stop at 13.5 s give 3.5 s. There is no value for an unknown id, an Idle session or a cancelled
// one, whose stop time was never set.
std::optional<std::chrono::nanoseconds> SessionPool::get_session_duration(
    const core::SessionId& session_id) const {
  SessionRef session = find_session_by_id(session_id);
  if (!session) return std::nullopt;
  std::optional<SteadyTime> start;
  std::optional<SteadyTime> stop;
  {
    std::lock_guard lock(session->times_mutex_);
    start = session->start_time_;
    stop = session->stop_time_;
  }
  if (!start) return std::nullopt;
  switch (session->state()) {
    case SessionState::Idle:
      return std::nullopt;
    case SessionState::Recording:
      return std::max(std::chrono::nanoseconds(0), clock_.now() - *start);
    case SessionState::Processing:
      if (!stop || *stop < *start) return std::nullopt;
      return *stop - *start;
  }
  return std::nullopt;
}

std::optional<SessionAudioSubscription> SessionPool::subscribe_session_audio(
    const core::SessionId& session_id) const {
  SessionRef session = find_session_by_id(session_id);
  if (!session) return std::nullopt;
  // Subscribing and copying the backlog happen under the lock a push holds from its receiver
  // check to its send, so every chunk is either in the backlog or arrives live, never both.
  std::optional<runtime::BroadcastReceiver<AudioChunk>> live;
  std::vector<SampleBlock> blocks;
  {
    std::shared_lock sender_lock(session->sender_mutex_);
    std::lock_guard chunks_lock(session->chunks_mutex_);
    live.emplace(session->sender_->subscribe());
    blocks = session->chunks_;
  }
  // One rate for the whole backlog, the one stored last; live chunks are built with the rate of
  // their own push.
  const std::uint32_t rate = session->sample_rate();
  std::vector<AudioChunk> backlog;
  backlog.reserve(blocks.size());
  for (const SampleBlock& block : blocks) {
    if (!block.empty()) backlog.push_back(sanitize_audio_chunk(block, rate));
  }
  return SessionAudioSubscription{std::move(backlog), std::move(*live)};
}

// Hands out a copy taken under the lock, so a later recycle does not empty what the caller holds.
std::optional<TraceContext> SessionPool::get_session_trace_context(
    const RecordingSession& session) {
  std::lock_guard lock(session.trace_mutex_);
  return session.trace_context_;
}

// Samples that arrive while the current session is not Recording are dropped without a word, as
// happens between a stop and the next start.
void SessionPool::push_session_audio(std::span<const float> samples, std::uint32_t sample_rate) {
  const std::size_t index = current_index();
  if (index >= kPoolSize) return;
  RecordingSession& session = *sessions_[index];
  if (session.state() != SessionState::Recording) return;
  // A rate of 0 is stored as 1, so readers of the session never see zero.
  session.sample_rate_.store(sample_rate == 0 ? 1 : sample_rate, std::memory_order_release);
  if (!samples.empty()) {
    SampleBlock block = SampleBlock::copy_of(samples);
    // Checked again because the recording may have ended while the samples were being copied.
    if (session.state() == SessionState::Recording) {
      // Shared is enough here, since only a start replaces the sender; chunks_mutex_ is what keeps
      // pushes and subscriptions apart.
      std::shared_lock sender_lock(session.sender_mutex_);
      std::lock_guard chunks_lock(session.chunks_mutex_);
      std::optional<AudioChunk> chunk;
      // Built only when somebody listens, and before the block is moved into the list on the next
      // line.
      if (session.sender_->receiver_count() > 0) chunk = sanitize_audio_chunk(block, sample_rate);
      session.chunks_.push_back(std::move(block));
      session.total_samples_.fetch_add(samples.size(), std::memory_order_acq_rel);
      if (chunk) (void)session.sender_->send(std::move(*chunk));
    }
  }
  {
    std::lock_guard lock(dispatch_mutex_);
    const SteadyTime now = clock_.now();
    // Limits audio events to one per 50 ms for the whole pool: after one at 100 ms, a push at 149
    // ms returns here and one at 150 ms passes. Only the event is skipped, as the samples are
    // already stored and sent to the channel.
    if (now < last_audio_dispatch_ + kAudioDispatchInterval) return;
    last_audio_dispatch_ = now;
  }
  notify_audio(session, samples, sample_rate);
}

// The event carries the samples of this one push, not those gathered since the last event, so
// subscribers that need the full audio must read it from the session.
void SessionPool::notify_audio(const RecordingSession& session, std::span<const float> samples,
                               std::uint32_t sample_rate) {
  const AudioChunkEvent event{.samples = {samples.begin(), samples.end()},
                              .timestamp = clock_.now(),
                              .session_id = session.id(),
                              .sample_rate = sample_rate};
  const log::SpanRef span = dispatch_span("data_dispatch", event.session_id, "session_pool_stream",
                                          {{"session_id", event.session_id},
                                           {"sample_rate", std::to_string(sample_rate)},
                                           {"sample_count", std::to_string(samples.size())}});
  std::shared_lock lock(subscribers_mutex_);
  for (const auto& subscriber : subscribers_) subscriber->on_audio_chunk(event, span);
}

void SessionPool::publish(SessionEvent event) const {
  const log::SpanRef span = dispatch_span(
      "event_dispatch", event.session_id(), "session_pool_event",
      {{"event_type", std::string(event.topic())}, {"session_id", event.session_id()}});
  // Held through the callbacks, so a subscriber must not call add_subscriber from one: that wants
  // the same mutex exclusively.
  std::shared_lock lock(subscribers_mutex_);
  for (const auto& subscriber : subscribers_) subscriber->on_event(event, span);
}

log::SpanRef SessionPool::dispatch_span(std::string_view name, const core::SessionId& session_id,
                                        std::string_view unknown_trace,
                                        std::vector<log::Field> fields) const {
  // Checked first, so that no session is searched and no trace created when the span would not be
  // logged.
  if (!log::enabled(log::Level::info, kPoolTarget)) return nullptr;
  std::optional<TraceContext> trace;
  if (SessionRef session = find_session_by_id(session_id)) {
    trace = get_session_trace_context(*session);
  }
  if (!trace) trace = create_trace_context(unknown_trace, session_id);
  return log::make_span(log::Level::info, std::string(kPoolTarget), std::string(name),
                        std::move(fields), std::move(trace->span));
}

// Steps round the ring, 3 to 4 and 9 to 0. If another thread changed the index meanwhile, the
// failed exchange reloads it and the step is taken from the new value.
void SessionPool::advance_current_index() {
  std::size_t index = current_index();
  while (!current_index_.compare_exchange_weak(index, (index + 1) % kPoolSize,
                                               std::memory_order_acq_rel)) {
  }
}

SessionPool& global_session_pool() {
  // The first call builds the pool once even if several threads arrive together. Only the pointer
  // is static, so no destructor runs at exit under threads that still use the pool.
  static SessionPool* const pool = new SessionPool();
  return *pool;
}

}  // namespace murmurpad::sessions
