// The texts of one realtime session: the latest text its provider stored (raw and clean, with
// the last five lines), its latest error, how much audio was lost on the way, and, in a slot of
// its own, the final result waiting to be collected. Shared by the provider's tasks, the emitter,
// the manager and the batch stage; the live state is always locked before the final slot.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "transcription/realtime_results.hpp"

namespace murmurpad::realtime {

using RealtimeFinalResult = transcription::RealtimeFinalResult;

// What the emitter sends: a copy taken under the live-state lock.
struct RealtimeSnapshot {
  std::string provider_id;
  std::string model;
  std::string text;
  std::vector<std::string> lines;
  std::optional<std::string> error;
  bool is_final = false;
};

class RealtimeResultBuffer {
 public:
  // `clock` times the store rule for previews; it must outlive the buffer.
  RealtimeResultBuffer(std::string provider_id, std::string model,
                       runtime::Clock& clock = runtime::real_clock());

  const std::string& provider_id() const { return provider_id_; }
  const std::string& model() const { return model_; }

  // Stores a final always; a preview only when it adds a line or characters, replaces more than
  // five lines, is the first, or comes 1.2 s after the last store. A final also fills the slot.
  RealtimeSnapshot store_realtime_text(std::string_view text, bool is_final);
  void set_realtime_error(std::string message);
  RealtimeSnapshot snapshot_realtime_state() const;
  std::optional<RealtimeFinalResult> take_final_result();
  // The waiting final result, else one made from the current preview (none when an error is set
  // or the text is blank). The buffer itself is left as it is.
  std::optional<RealtimeFinalResult> promote_preview_in_buffer();
  // Marks a waiting final result as ended while recording and unreliable.
  void mark_realtime_result_final();
  void record_dropped_audio_chunk();
  void record_lagged_audio_chunks(std::uint64_t count);

  // For the session's report and tests: the live state's counts and flags.
  std::uint64_t dropped_chunks() const;
  std::uint64_t lagged_chunks() const;
  bool unreliable_audio() const;

 private:
  struct LiveState {
    std::string raw_text;
    std::string text;
    std::deque<std::string> lines;
    std::optional<std::string> error;
    std::optional<runtime::Clock::SteadyTime> last_stored_at;
    std::uint64_t dropped_chunks = 0;
    std::uint64_t lagged_chunks = 0;
    bool final_received = false;
    bool unreliable_audio = false;
  };

  RealtimeFinalResult result_from_locked(const LiveState& live) const;
  RealtimeSnapshot snapshot_locked(bool is_final) const;

  const std::string provider_id_;
  const std::string model_;
  runtime::Clock& clock_;
  mutable std::mutex live_mutex_;
  LiveState live_;
  mutable std::mutex final_mutex_;
  std::optional<RealtimeFinalResult> final_;
};

using SharedResultBuffer = std::shared_ptr<RealtimeResultBuffer>;

}  // namespace murmurpad::realtime
