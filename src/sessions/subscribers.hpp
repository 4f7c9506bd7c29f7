// The three subscribers the setup sequence registers with the pool, in this order: the mute
// reference counter (start cue, mute, processing cue), the user interface (bubble, tray,
// "recording-started") and the transcriber (hands a stopped recording to transcription). Each
// on_event only copies, logs and spawns, so the publisher is never held up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "audio/mute_guard_counter.hpp"
#include "sessions/neighbours.hpp"
#include "sessions/session_events.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {

class MuteSubscriber final : public SessionSubscriber {
 public:
  explicit MuteSubscriber(Env env);
  void on_event(const SessionEvent& event, const log::SpanRef& span) override;
  const core::SessionId& subscriber_id() const override { return id_; }
  std::string_view subscriber_name() const override { return audio::MuteReferenceCounter::kName; }

 private:
  Env env_;
  core::SessionId id_;
  audio::MuteReferenceCounter counter_;
};

class UISubscriber final : public SessionSubscriber {
 public:
  explicit UISubscriber(Env env);
  void on_event(const SessionEvent& event, const log::SpanRef& span) override;
  const core::SessionId& subscriber_id() const override { return id_; }
  std::string_view subscriber_name() const override { return "UISubscriber"; }

  // The generation of the latest start this subscriber heard of.
  std::uint64_t ui_generation() const { return ui_generation_->load(); }

 private:
  Env env_;
  core::SessionId id_;
  std::shared_ptr<std::atomic<std::uint64_t>> ui_generation_;
};

// Not transcribed: empty, or peak < 0.01 and RMS < 0.002 and shorter than 1.5 s.
bool skip_recording(std::span<const float> samples, std::uint32_t sample_rate);

inline constexpr std::chrono::seconds kTranscriptionTimeLimit{300};

class TranscriberSubscriber final : public SessionSubscriber {
 public:
  explicit TranscriberSubscriber(Env env);
  void on_event(const SessionEvent& event, const log::SpanRef& span) override;
  const core::SessionId& subscriber_id() const override { return id_; }
  std::string_view subscriber_name() const override { return "TranscriberSubscriber"; }

 private:
  Env env_;
  core::SessionId id_;
};

}  // namespace murmurpad::sessions
