// The session pool: ten reusable recording sessions, the one place that knows which dictation is
// being recorded, which recordings are still being processed, and who must hear about each step.
//
// A start takes the next Idle session (a fresh id and the next generation), the capture stream
// pushes samples into the current session, a stop moves it to Processing with one holder (the
// transcriber) and a cancel moves every Recording session to Processing without holders; a
// session returns to Idle once nobody holds it. A recording is identified by its id together
// with its generation, so a completion for an older use of a reused session releases nothing.
//
// No pool-wide lock: each field of a session has its own guard or is an atomic, and events are
// published with no lock held but the subscriber list's read lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "sessions/session_events.hpp"
#include "sessions/trace_context.hpp"

namespace murmurpad::sessions {

inline constexpr std::string_view kPoolTarget = "murmurpad_speech_pubsub::session_pool";
inline constexpr std::size_t kPoolSize = 10;
inline constexpr std::size_t kAudioChannelSlots = 256;

enum class SessionState : std::uint8_t { Idle = 0, Recording = 1, Processing = 2 };
std::string_view session_state_name(SessionState state);

class RecordingSession {
 public:
  RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  core::SessionId id() const;
  SessionState state() const { return state_.load(std::memory_order_acquire); }
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::uint64_t subscriber_count() const {
    return subscriber_count_.load(std::memory_order_acquire);
  }
  std::uint32_t sample_rate() const { return sample_rate_.load(std::memory_order_acquire); }
  std::uint64_t total_samples() const { return total_samples_.load(std::memory_order_acquire); }
  // "id=<id>, state=<state>, gen=<generation>, subs=<count>".
  std::string describe() const;

 private:
  friend class SessionPool;

  mutable std::mutex id_mutex_;
  core::SessionId id_;
  std::atomic<SessionState> state_{SessionState::Idle};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> subscriber_count_{0};
  mutable std::mutex chunks_mutex_;
  std::vector<SampleBlock> chunks_;
  std::atomic<std::uint64_t> total_samples_{0};
  std::atomic<std::uint32_t> sample_rate_{16000};
  mutable std::shared_mutex sender_mutex_;
  std::optional<runtime::BroadcastSender<AudioChunk>> sender_;
  mutable std::mutex times_mutex_;
  std::optional<SteadyTime> start_time_;
  std::optional<SteadyTime> stop_time_;
  mutable std::mutex trace_mutex_;
  std::optional<TraceContext> trace_context_;
};

using SessionRef = std::shared_ptr<RecordingSession>;

// The recording so far, as one vector.
struct SessionAudioData {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};

// What a realtime provider gets when it follows a session: the blocks recorded so far and a
// receiver of everything sent after it subscribed.
struct SessionAudioSubscription {
  std::vector<AudioChunk> backlog;
  runtime::BroadcastReceiver<AudioChunk> live;
};

class SessionPool {
 public:
  explicit SessionPool(runtime::Clock& clock = runtime::real_clock());

  void add_subscriber(std::shared_ptr<SessionSubscriber> subscriber);

  // The new session's id; "No available session in pool (all busy)" when no session is Idle.
  Result<core::SessionId> start_recording(std::string source,
                                          std::optional<TraceContext> trace = std::nullopt);
  Result<core::SessionId> stop_recording();
  Result<core::SessionId> cancel_recording();
  void processing_complete(const core::SessionId& session_id, std::uint64_t generation);
  void recycle();
  bool try_reset_session_to_idle(RecordingSession& session);
  void log_snapshot(std::string_view label) const;

  SessionRef find_session_by_id(const core::SessionId& session_id) const;
  const std::array<SessionRef, kPoolSize>& sessions() const { return sessions_; }
  std::size_t current_index() const { return current_index_.load(std::memory_order_acquire); }
  SessionRef current_session() const;
  bool any_in_state(SessionState state) const;
  SessionRef first_in_state(SessionState state) const;

  static SessionAudioData get_session_audio(const RecordingSession& session);
  std::optional<std::chrono::nanoseconds> get_session_duration(
      const core::SessionId& session_id) const;
  std::optional<SessionAudioSubscription> subscribe_session_audio(
      const core::SessionId& session_id) const;
  static std::optional<TraceContext> get_session_trace_context(const RecordingSession& session);

  // The capture stream's side.
  bool has_recording_session() const { return any_in_state(SessionState::Recording); }
  void push_session_audio(std::span<const float> samples, std::uint32_t sample_rate);

 private:
  void publish(SessionEvent event) const;
  // The span of one delivery to the subscribers, under the trace of the session the delivery
  // belongs to (a new trace named `unknown_trace` when no session holds one); null when the
  // pool's info lines are filtered out.
  log::SpanRef dispatch_span(std::string_view name, const core::SessionId& session_id,
                             std::string_view unknown_trace, std::vector<log::Field> fields) const;
  void advance_current_index();
  void notify_audio(const RecordingSession& session, std::span<const float> samples,
                    std::uint32_t sample_rate);

  runtime::Clock& clock_;
  std::array<SessionRef, kPoolSize> sessions_;
  std::atomic<std::size_t> current_index_{0};
  mutable std::shared_mutex subscribers_mutex_;
  std::vector<std::shared_ptr<SessionSubscriber>> subscribers_;
  std::mutex dispatch_mutex_;
  SteadyTime last_audio_dispatch_;
  std::atomic<std::uint64_t> generation_counter_{0};
};

inline constexpr std::chrono::milliseconds kAudioDispatchInterval{50};

// The process-wide pool, built on first use; never destroyed.
SessionPool& global_session_pool();

}  // namespace murmurpad::sessions
