// What the session pool tells the rest of the program: the lifecycle events of a recording, the
// audio notification, the live audio blocks that travel on a session's broadcast channel, and
// the subscriber interface. Events are delivered synchronously, in subscriber order, on the
// publishing thread; a subscriber that needs time starts a task of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_state.hpp"
#include "log/log.hpp"

namespace murmurpad::sessions {

using SteadyTime = std::chrono::steady_clock::time_point;

struct StartEvent {
  std::string source;
  SteadyTime timestamp;
  core::SessionId session_id;
  std::uint64_t generation = 0;
};
struct EndEvent {
  core::SessionId session_id;
  std::uint64_t generation = 0;
  SteadyTime timestamp;
};
struct CancelEvent {
  core::SessionId session_id;
  std::uint64_t generation = 0;
  SteadyTime timestamp;
};
struct ProcessingCompleteEvent {
  core::SessionId session_id;
  std::uint64_t generation = 0;
  SteadyTime timestamp;
};

// A lifecycle event of one recording.
class SessionEvent {
 public:
  using Variant = std::variant<StartEvent, EndEvent, CancelEvent, ProcessingCompleteEvent>;

  explicit SessionEvent(Variant event) : event_(std::move(event)) {}

  // "recording.start", "recording.end", "recording.cancel", "recording.processing_complete".
  std::string_view topic() const;
  const core::SessionId& session_id() const;
  std::uint64_t generation() const;
  SteadyTime timestamp() const;
  const Variant& variant() const { return event_; }

 private:
  Variant event_;
};

// The audio notification: at most one per 50 ms, with its own copy of the pushed block.
struct AudioChunkEvent {
  std::vector<float> samples;
  SteadyTime timestamp;
  core::SessionId session_id;
  std::uint32_t sample_rate = 0;

  static constexpr std::string_view kTopic = "recording.audio_chunk";
};

// A shared, immutable block of samples: one allocation holds the count and the samples.
class SampleBlock {
 public:
  SampleBlock() = default;
  static SampleBlock copy_of(std::span<const float> samples);
  // A block of `size` samples that `fill` writes in place (one allocation, no copy).
  template <class Fill>
  static SampleBlock written_by(std::size_t size, Fill&& fill) {
    SampleBlock block;
    if (size == 0) return block;
    std::shared_ptr<float[]> data = std::make_shared_for_overwrite<float[]>(size);
    fill(std::span<float>(data.get(), size));
    block.data_ = std::move(data);
    block.size_ = size;
    return block;
  }

  std::span<const float> view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const float[]> data_;
  std::size_t size_ = 0;
};

// A block with its rate, as it travels on a session's broadcast channel; copies share the
// block. A chunk that reaches a receiver never holds a NaN sample.
struct AudioChunk {
  SampleBlock samples;
  std::uint32_t sample_rate = 0;
};

// A chunk from samples: NaN becomes 0.
AudioChunk new_audio_chunk(std::span<const float> samples, std::uint32_t sample_rate);
// A chunk that shares `block` when it holds no NaN; otherwise a cleaned copy.
AudioChunk sanitize_audio_chunk(const SampleBlock& block, std::uint32_t sample_rate);
// Linear resampling to `target_rate` (0 or the chunk's own rate keeps the chunk as it is).
// Output sample i reads position i x ratio, interpolated between its neighbours; positions past
// the end repeat the last sample.
AudioChunk resample_audio_chunk(const AudioChunk& chunk, std::uint32_t target_rate);

class SessionSubscriber {
 public:
  virtual ~SessionSubscriber() = default;
  // Must return quickly and must not call add_subscriber. `span` is the delivery's span
  // ("event_dispatch", "data_dispatch"; null when filtered out): the lines a subscriber writes
  // while it is called carry it.
  virtual void on_event(const SessionEvent& event, const log::SpanRef& span) = 0;
  virtual void on_audio_chunk(const AudioChunkEvent&, const log::SpanRef&) {}
  virtual const core::SessionId& subscriber_id() const = 0;
  virtual std::string_view subscriber_name() const = 0;
};

}  // namespace murmurpad::sessions
