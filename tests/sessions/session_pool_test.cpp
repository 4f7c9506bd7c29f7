// The session pool on its own: the life cycle of its ten sessions with their generations, the
// events its subscribers hear, the live audio broadcast and the audio notification gate.
#include "sessions/session_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "support/span_fields.hpp"

namespace murmurpad::sessions {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::span_field;

// Records the topics and ids it hears, with the state the pool reports at that moment.
class EventLog final : public SessionSubscriber {
 public:
  // The log keeps a plain reference and looks sessions up through it, so the pool must be alive
  // for each delivery.
  explicit EventLog(const SessionPool& pool) : pool_(pool) {}

  // The session is looked up again during the delivery, so the recorded state shows whether the
  // pool changed it before or after publishing. An id the pool does not know is recorded with "-"
  // as its state.
  void on_event(const SessionEvent& event, const log::SpanRef& span) override {
    // Written under the span handed over with the event; the span tests find this line in a
    // capture by its text and read the span from it.
    log::info("event_log", "heard " + std::string(event.topic()), {}, span);
    std::lock_guard lock(mutex_);
    SessionRef session = pool_.find_session_by_id(event.session_id());
    const std::string state = session ? std::string(session_state_name(session->state())) : "-";
    // One entry reads, for example, "recording.start gen=1 Recording", which lets a test compare
    // topic, generation, state and order in a single vector.
    events_.push_back(std::string(event.topic()) + " gen=" + std::to_string(event.generation()) +
                      " " + state);
  }
  void on_audio_chunk(const AudioChunkEvent& event, const log::SpanRef& span) override {
    log::info("event_log", "heard audio", {}, span);
    std::lock_guard lock(mutex_);
    // Only the chunk's size is kept, so a push of 480 samples shows up as 480.
    audio_notifications_.push_back(event.samples.size());
  }
  const core::SessionId& subscriber_id() const override { return id_; }
  std::string_view subscriber_name() const override { return "EventLog"; }

  // Returns a copy made under the lock, so a test can compare it while deliveries go on.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::size_t> audio_notifications() {
    std::lock_guard lock(mutex_);
    return audio_notifications_;
  }

 private:
  const SessionPool& pool_;
  core::SessionId id_ = "event-log";
  // Guards both vectors below.
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::size_t> audio_notifications_;
};

// The members depend on each other in declaration order: the pool takes the clock and the log
// takes the pool. Time stands still unless a test advances the fake clock, so durations and
// notification gaps come out exact.
struct PoolTest : ::testing::Test {
  runtime::FakeClock clock;
  SessionPool pool{clock};
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>(pool);

  void SetUp() override { pool.add_subscriber(log); }

  SessionRef session(const core::SessionId& id) { return pool.find_session_by_id(id); }
};

TEST_F(PoolTest, TenStartsTakeTenSessionsAndTheEleventhFindsNone) {
  std::vector<core::SessionId> ids;
  // None of these sessions is stopped, so each start has to find another idle one.
  for (int i = 0; i < 10; ++i) {
    Result<core::SessionId> id = pool.start_recording("test");
    ASSERT_TRUE(id) << id.error();
    ids.push_back(*id);
  }
  // std::unique only finds equal neighbours, hence the sort. Getting the end iterator back means
  // that no id was handed out twice.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(pool.start_recording("test").error(), "No available session in pool (all busy)");
  // The refused eleventh start publishes nothing.
  EXPECT_EQ(log->events().size(), 10U);
  for (const SessionRef& s : pool.sessions()) EXPECT_EQ(s->state(), SessionState::Recording);
}

TEST_F(PoolTest, StopHoldsTheSessionUntilItsGenerationCompletes) {
  const core::SessionId id = *pool.start_recording("test");
  ASSERT_EQ(*pool.stop_recording(), id);
  SessionRef stopped = session(id);
  // The stop adds one holder, and that holder keeps the session in Processing until a completion
  // with the matching generation arrives.
  EXPECT_EQ(stopped->state(), SessionState::Processing);
  EXPECT_EQ(stopped->subscriber_count(), 1U);
  // The stop also moves the pool on from index 0 to 1, so a new recording need not wait for this
  // session.
  EXPECT_EQ(pool.current_index(), 1U);

  // An older generation of the same session releases nothing.
  pool.processing_complete(id, stopped->generation() - 1);
  // The generation is 1 here, so the call above passed 0 and the session stays held.
  EXPECT_EQ(stopped->state(), SessionState::Processing);

  pool.processing_complete(id, stopped->generation());
  EXPECT_EQ(stopped->state(), SessionState::Idle);
  // A second completion finds nothing to release and leaves the session Idle.
  pool.processing_complete(id, stopped->generation());
  EXPECT_EQ(stopped->state(), SessionState::Idle);
  EXPECT_EQ(stopped->subscriber_count(), 0U);

  // All three completions are published, including the stale one and the repeated one. The
  // matching completion is heard with the session already Idle, so the release comes before the
  // event.
  EXPECT_EQ(log->events(), (std::vector<std::string>{
                               "recording.start gen=1 Recording", "recording.end gen=1 Processing",
                               "recording.processing_complete gen=0 Processing",
                               "recording.processing_complete gen=1 Idle",
                               "recording.processing_complete gen=1 Idle"}));
}

TEST_F(PoolTest, CancelPublishesWhileProcessingAndReturnsTheSessionToIdle) {
  const core::SessionId id = *pool.start_recording("test");
  ASSERT_EQ(*pool.cancel_recording(), id);
  EXPECT_EQ(session(id)->state(), SessionState::Idle);
  // The order is the reverse of a completion: subscribers hear the cancel while the session is
  // still Processing, and it turns Idle afterwards.
  EXPECT_EQ(log->events().back(), "recording.cancel gen=1 Processing");

  // Nothing recording: the current session passes through Processing without an event.
  const std::size_t before = log->events().size();
  Result<core::SessionId> fallback = pool.cancel_recording();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(session(*fallback)->state(), SessionState::Idle);
  EXPECT_EQ(log->events().size(), before);
}

TEST_F(PoolTest, AHolderCountAboveAThousandIsResetByTheNextRecycle) {
  // Every stop holds the current session once more and moves on to the next one.
  for (std::size_t i = 0; i < 1000 * kPoolSize; ++i) ASSERT_TRUE(pool.stop_recording());
  // The stops went round the pool 1000 times, one holder per session each time. A count of exactly
  // 1000 is still accepted, so every session remains in Processing.
  for (const SessionRef& s : pool.sessions()) {
    EXPECT_EQ(s->state(), SessionState::Processing);
    EXPECT_EQ(s->subscriber_count(), 1000U);
  }
  // One more round takes each session past the limit. The count then drops to 0 and the session
  // becomes Idle, although no completion was ever sent.
  for (std::size_t i = 0; i < kPoolSize; ++i) ASSERT_TRUE(pool.stop_recording());
  for (const SessionRef& s : pool.sessions()) {
    EXPECT_EQ(s->state(), SessionState::Idle);
    EXPECT_EQ(s->subscriber_count(), 0U);
  }
}

// Twenty-five starts go round the ten sessions more than twice. Each generation is compared with
// that of the previous start, usually a different session, so the numbers have to rise across the
// whole pool and not just within one session.
TEST_F(PoolTest, GenerationsKeepRisingAcrossReuse) {
  std::uint64_t last = 0;
  for (int i = 0; i < 25; ++i) {
    const core::SessionId id = *pool.start_recording("test");
    const std::uint64_t generation = session(id)->generation();
    EXPECT_GT(generation, last);
    last = generation;
    (void)pool.cancel_recording();
  }
}

TEST_F(PoolTest, PushedAudioIsKeptAsPushedAndBroadcastClean) {
  const core::SessionId id = *pool.start_recording("test");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Pushed before the follower joins, so it must arrive through the backlog; the push after the
  // subscription must arrive live. Each has a NaN in a different place, so both paths are checked
  // for cleaning.
  pool.push_session_audio(std::vector<float>{0.5F, nan}, 48000);
  std::optional<SessionAudioSubscription> follower = pool.subscribe_session_audio(id);
  ASSERT_TRUE(follower);
  pool.push_session_audio(std::vector<float>{nan, 0.25F}, 48000);

  // The stored recording holds both pushes, 2 + 2 samples, with the NaN left in place; only the
  // broadcast copies are cleaned.
  SessionAudioData audio = SessionPool::get_session_audio(*session(id));
  ASSERT_EQ(audio.samples.size(), 4U);
  EXPECT_TRUE(std::isnan(audio.samples[1]));
  EXPECT_EQ(audio.sample_rate, 48000U);

  // The backlog, then the live chunk, both without NaN.
  ASSERT_EQ(follower->backlog.size(), 1U);
  EXPECT_EQ(std::vector<float>(follower->backlog[0].samples.view().begin(),
                               follower->backlog[0].samples.view().end()),
            (std::vector<float>{0.5F, 0.0F}));
  runtime::ChannelResult<AudioChunk> live = follower->live.try_recv();
  ASSERT_TRUE(live);
  EXPECT_EQ(std::vector<float>(live->samples.view().begin(), live->samples.view().end()),
            (std::vector<float>{0.0F, 0.25F}));
}

// A follower that joins while audio is being pushed gets every chunk exactly once: in the
// backlog or live, in order.
TEST_F(PoolTest, AFollowerJoiningDuringPushesGetsEveryChunkOnce) {
  // Must stay below the 256 chunks that a live channel retains (see the test of a receiver that
  // falls behind). The follower reads nothing until the pusher is done, so a larger number could
  // lose chunks through lag and fail for the wrong reason.
  constexpr int kChunks = 200;
  // Many rounds, because the join has to hit different moments of a push to show a chunk lost or
  // doubled between backlog and live.
  for (int round = 0; round < 400; ++round) {
    const core::SessionId id = *pool.start_recording("test");
    std::atomic<int> pushed = 0;
    std::thread pusher([&] {
      for (int i = 1; i <= kChunks; ++i) {
        pool.push_session_audio(std::vector<float>{float(i)}, 16000);
        // Stored after the push returns; paired with the acquire load below, it tells the main
        // thread that at least i chunks are in the pool.
        pushed.store(i, std::memory_order_release);
      }
    });
    // Runs from 1 to 50 and starts over: round 0 waits for 1 chunk, round 49 for 50, round 50 for
    // 1 again. With 200 chunks in total, the pusher normally still has work left when the follower
    // joins.
    const int join_after = 1 + round % 50;
    while (pushed.load(std::memory_order_acquire) < join_after) std::this_thread::yield();
    SessionAudioSubscription follower = *pool.subscribe_session_audio(id);
    // Joined before draining, so an empty channel below means the end of the audio and not a pause
    // between pushes.
    pusher.join();

    std::vector<float> heard;
    for (const AudioChunk& chunk : follower.backlog) heard.push_back(chunk.samples.view()[0]);
    while (true) {
      runtime::ChannelResult<AudioChunk> live = follower.live.try_recv();
      // Any error ends the drain, a lag report too; the size check below would then catch the
      // missing chunks.
      if (!live) break;
      heard.push_back(live->samples.view()[0]);
    }
    ASSERT_EQ(heard.size(), std::size_t{kChunks}) << "round " << round;
    // Chunk values start at 1, so position i must hold i + 1. Together with the size this rules
    // out gaps, repeats and swaps.
    for (int i = 0; i < kChunks; ++i) ASSERT_EQ(heard[i], float(i + 1)) << "round " << round;
    (void)pool.cancel_recording();
  }
}

TEST_F(PoolTest, AReceiverThatFallsBehindIsToldHowManyChunksItLost) {
  const core::SessionId id = *pool.start_recording("test");
  SessionAudioSubscription follower = *pool.subscribe_session_audio(id);
  for (int i = 0; i < 300; ++i) pool.push_session_audio(std::vector<float>{float(i)}, 16000);
  runtime::ChannelResult<AudioChunk> first = follower.live.try_recv();
  ASSERT_FALSE(first);
  // Of 300 unread chunks the channel retained the newest 256, so 300 - 256 = 44 were lost.
  EXPECT_EQ(first.error().skipped(), 44U);
  // The loss is reported once, and reading then resumes at the oldest retained chunk. Values count
  // from 0, so after losing 0 to 43 that chunk is 44.
  runtime::ChannelResult<AudioChunk> oldest = follower.live.try_recv();
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->samples.view()[0], 44.0F);
}

TEST_F(PoolTest, TheNextStartClosesTheOldChannelAfterItsQueuedChunks) {
  const core::SessionId id = *pool.start_recording("test");
  SessionAudioSubscription follower = *pool.subscribe_session_audio(id);
  pool.push_session_audio(std::vector<float>{1.0F}, 16000);
  (void)pool.cancel_recording();
  // The next start takes the next session; after it, reuse the first one again.
  for (std::size_t i = 0; i < kPoolSize; ++i) {
    (void)pool.start_recording("test");
    (void)pool.cancel_recording();
  }
  // Nothing is recording at this point and the follower still holds the channel of the earlier
  // recording, so this chunk must not reach it.
  pool.push_session_audio(std::vector<float>{2.0F}, 16000);
  // The chunk queued before the cancel is still delivered, although the channel has been closed
  // since.
  EXPECT_TRUE(follower.live.try_recv());
  runtime::ChannelResult<AudioChunk> after = follower.live.try_recv();
  ASSERT_FALSE(after);
  // Closed, as opposed to empty or lagging, tells the follower that nothing more will come.
  EXPECT_TRUE(after.error().kind() == runtime::ChannelError::Kind::closed);
}

TEST_F(PoolTest, SamplesOutsideARecordingAreDropped) {
  pool.push_session_audio(std::vector<float>{1.0F}, 16000);
  const core::SessionId id = *pool.start_recording("test");
  (void)pool.stop_recording();
  pool.push_session_audio(std::vector<float>{1.0F}, 16000);
  // The push before the start and the one after the stop both left no trace: no stored samples and
  // no notification.
  EXPECT_EQ(session(id)->total_samples(), 0U);
  EXPECT_TRUE(log->audio_notifications().empty());
}

TEST_F(PoolTest, PushesTenMillisecondsApartNotifyEveryFifth) {
  (void)pool.start_recording("test");
  clock.advance(50ms);
  for (int i = 0; i < 20; ++i) {
    // Twenty pushes, at 50, 60 and so on up to 240 ms after the start.
    pool.push_session_audio(std::vector<float>(480, 0.1F), 0);
    clock.advance(10ms);
  }
  // One notification per five pushes makes 20 / 5 = 4. Each carries the 480 samples of a single
  // push, not the sum of the five.
  EXPECT_EQ(log->audio_notifications(), std::vector<std::size_t>(4, 480));
  // A rate of 0 is stored as 1.
  EXPECT_EQ(pool.current_session()->sample_rate(), 1U);
}

// The span of the first line the subscriber wrote with this text; the test fails without one.
log::SpanRef heard(const log::ScopedCapture& capture, std::string_view text) {
  for (const log::Record& record : capture.records()) {
    // The target is compared as well, so that only the subscriber's own lines match.
    if (record.target == "event_log" && record.message == text) return record.span;
  }
  ADD_FAILURE() << "no line " << text;
  return nullptr;
}

// What a subscriber logs while an event or an audio notification is delivered carries the
// delivery's span, under the trace of the dictation it belongs to, so the subscribers' lines of
// one dictation read as one story.
TEST_F(PoolTest, SubscribersLogInsideTheDeliveryUnderTheSessionsTrace) {
  // Has to exist before the start, because the start event is delivered and logged during that
  // call.
  log::ScopedCapture capture;
  const core::SessionId id = *pool.start_recording(
      "test", create_trace_context("start_voice_recording", std::nullopt, "request-1"));
  // Enough time for the notification gate to let the first push through.
  clock.advance(50ms);
  pool.push_session_audio(std::vector<float>(480, 0.1F), 16000);
  // No session in the pool has this id. The completion is published all the same, and with no
  // dictation to belong to it gets a trace of its own.
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  pool.processing_complete(unknown, 1);

  struct Case {
    std::string line;
    std::string span;
    // Compared by position, so the order of the fields counts.
    std::vector<log::Field> fields;
    std::string trace_name;
    std::string request_id;  // empty: a fresh one
    std::string trace_session;
  };
  const std::vector<Case> cases = {
      {"heard recording.start",
       "event_dispatch",
       {{"event_type", "recording.start"}, {"session_id", id}},
       "start_voice_recording",
       "request-1",
       id},
      {"heard audio",
       "data_dispatch",
       {{"session_id", id}, {"sample_rate", "16000"}, {"sample_count", "480"}},
       "start_voice_recording",
       "request-1",
       id},
      {"heard recording.processing_complete",
       "event_dispatch",
       {{"event_type", "recording.processing_complete"}, {"session_id", unknown}},
       "session_pool_event",
       "",
       unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const log::SpanRef span = heard(capture, c.line);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->name, c.span);
    EXPECT_EQ(span->target, kPoolTarget);
    EXPECT_EQ(span->level, log::Level::info);
    // Asserted before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(span->fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(span->fields[i].key, c.fields[i].key);
      EXPECT_EQ(span->fields[i].value, c.fields[i].value);
    }
    ASSERT_NE(span->parent, nullptr);
    EXPECT_EQ(span->parent->name, "trace");
    EXPECT_EQ(span_field(span->parent, "span_name"), c.trace_name);
    if (c.request_id.empty()) {
      // A generated id cannot be predicted, so only the length of a UUID text is checked.
      EXPECT_EQ(span_field(span->parent, "request_id").size(), 36U);
    } else {
      EXPECT_EQ(span_field(span->parent, "request_id"), c.request_id);
    }
    EXPECT_EQ(span_field(span->parent, "session_id"), c.trace_session);
  }
}

TEST_F(PoolTest, WithThePoolsInfoLinesFilteredOutEventsGoOutWithoutASpan) {
  const log::Filter previous = log::current_filter();
  // Only the pool's own target is raised to warn. Everything else stays at info, so the
  // subscriber's line is still captured.
  log::set_filter(*log::Filter::parse("info,murmurpad_speech_pubsub::session_pool=warn"));
  log::ScopedCapture capture;
  (void)pool.start_recording("test");
  // Put back at once, so the changed filter covers just this one start.
  log::set_filter(previous);
  EXPECT_EQ(log->events().size(), 1U);
  // The line itself must be there, since heard() fails the test without it; what is missing is the
  // span.
  EXPECT_EQ(heard(capture, "heard recording.start"), nullptr);
}

TEST_F(PoolTest, DurationFollowsTheSessionState) {
  const core::SessionId id = *pool.start_recording("test");
  clock.advance(1500ms);
  // While Recording, the duration follows the clock.
  EXPECT_EQ(pool.get_session_duration(id), std::chrono::nanoseconds(1500ms));
  (void)pool.stop_recording();
  clock.advance(10s);
  // The stop froze the duration, so the 10 s spent in Processing are not counted.
  EXPECT_EQ(pool.get_session_duration(id), std::chrono::nanoseconds(1500ms));
  pool.processing_complete(id, session(id)->generation());
  // Once Idle, the session has no duration at all, the same answer as for an unknown id.
  EXPECT_EQ(pool.get_session_duration(id), std::nullopt);
  EXPECT_EQ(pool.get_session_duration("no-such-session"), std::nullopt);
}

// Copies the samples out of the shared block, so chunks can be compared as vectors.
std::vector<float> values(const AudioChunk& chunk) {
  return {chunk.samples.view().begin(), chunk.samples.view().end()};
}

TEST(AudioChunkTest, ResamplesLinearly) {
  std::vector<float> ramp(480);
  // Each sample equals its own index, so an output value tells which input position it was read
  // from.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  const AudioChunk down = resample_audio_chunk(new_audio_chunk(ramp, 48000), 16000);
  ASSERT_EQ(down.samples.size(), 160U);
  // 48000 to 16000 is a step of 3, and 480 samples become 160. Every position read is a whole
  // number, so the values match exactly.
  for (std::size_t i = 0; i < 160; ++i) EXPECT_EQ(down.samples.view()[i], ramp[3 * i]);

  const AudioChunk up =
      resample_audio_chunk(new_audio_chunk(std::vector<float>{0, 1}, 16000), 48000);
  const std::vector<float> got = values(up);
  // Two samples at three times the rate give six, read at positions 0, 1/3, 2/3, 1, 4/3 and 5/3.
  // Past the last input sample its value is held, hence the three ones.
  const std::vector<float> want{0.0F, 1.0F / 3, 2.0F / 3, 1.0F, 1.0F, 1.0F};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6);
  EXPECT_EQ(up.sample_rate, 48000U);

  // A single sample would shrink to 16000 / 44100, about 0.36 of a sample, yet one is still
  // produced.
  EXPECT_EQ(values(resample_audio_chunk(new_audio_chunk(std::vector<float>{0.5F}, 44100), 16000)),
            (std::vector<float>{0.5F}));
  // Here 44100 / 16000 is about 2.76, which gives 3 samples.
  EXPECT_EQ(values(resample_audio_chunk(new_audio_chunk(std::vector<float>{0.5F}, 16000), 44100)),
            std::vector<float>(3, 0.5F));

  // Between two infinities the interpolation has no value: it becomes 0, never NaN.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges =
      values(resample_audio_chunk(new_audio_chunk(std::vector<float>{inf, -inf}, 16000), 32000));
  ASSERT_EQ(edges.size(), 4U);
  EXPECT_EQ(edges[0], inf);
  // Position 0.5 mixes half of inf with half of -inf, which is NaN in floating point and is
  // replaced by 0. Infinities read at whole positions are passed on unchanged.
  EXPECT_EQ(edges[1], 0.0F);
  EXPECT_EQ(edges[2], -inf);
}

TEST(AudioChunkTest, SameRateSharesTheBlockAndNaNBecomesZero) {
  const AudioChunk clean = new_audio_chunk(std::vector<float>{0.1F, 0.2F}, 16000);
  // Equal data addresses prove that the samples are shared and not copied. This holds for an
  // unchanged rate, for a target rate of 0, which leaves the chunk as it is, and for cleaning
  // samples that contain no NaN.
  EXPECT_EQ(resample_audio_chunk(clean, 16000).samples.view().data(), clean.samples.view().data());
  EXPECT_EQ(resample_audio_chunk(clean, 0).samples.view().data(), clean.samples.view().data());
  EXPECT_EQ(sanitize_audio_chunk(clean.samples, 16000).samples.view().data(),
            clean.samples.view().data());

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(values(new_audio_chunk(std::vector<float>{nan, 1.0F}, 16000)),
            (std::vector<float>{0.0F, 1.0F}));
  // The NaNs are already replaced when the chunk is made, so the resampler interpolates between
  // zeros: 2 samples at twice the rate give 4.
  EXPECT_EQ(
      values(resample_audio_chunk(new_audio_chunk(std::vector<float>{nan, nan}, 8000), 16000)),
      std::vector<float>(4, 0.0F));
  // An empty chunk has nothing to interpolate but still takes on the target rate.
  EXPECT_EQ(resample_audio_chunk(new_audio_chunk({}, 8000), 16000).sample_rate, 16000U);
}

TEST(TraceContextTest, ARequestIdIsAFreshUuidText) {
  const TraceContext context = create_trace_context("recording");
  EXPECT_EQ(context.request_id.size(), 36U);
  // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group, which
  // holds the version; 4 marks a random one.
  EXPECT_EQ(context.request_id[14], '4');
  EXPECT_NE(create_trace_context("recording").request_id, context.request_id);
}

}  // namespace
}  // namespace murmurpad::sessions
