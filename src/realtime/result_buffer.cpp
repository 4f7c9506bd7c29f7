/*
 * Holds one session's text behind two mutexes, one for the live state and one for the waiting
 * final result. Provider text comes in through store_realtime_text, which decides whether it
 * replaces the live text and, when it is final, also copies the live state into the slot.
 * take_final_result empties that slot, and promote_preview_in_buffer falls back to the live text
 * when nothing waits there. Audio losses are written to both places, because a waiting result is a
 * copy that no longer follows the live state.
 */
#include "realtime/result_buffer.hpp"

#include <chrono>
#include <limits>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/realtime_text.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

constexpr auto kPreviewRefresh = std::chrono::milliseconds(1200);
// The elapsed time assumed before the first store; it only has to exceed kPreviewRefresh, so that
// a first text passes the time test.
constexpr auto kNeverStored = std::chrono::seconds(3600);
constexpr std::size_t kBufferedLines = 5;

// Counts Unicode scalars, not bytes, plus one separator between neighbouring lines: "ab" and "cde"
// give 1 + 2 + 3 = 6.
std::size_t joined_length(const std::deque<std::string>& lines) {
  if (lines.empty()) return 0;
  std::size_t length = lines.size() - 1;
  for (const std::string& line : lines) length += unicode::scalar_count(line);
  return length;
}

// Compares b with the room left above a, a subtraction that cannot wrap, so the counters stick at
// the maximum instead of starting again from zero.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

RealtimeResultBuffer::RealtimeResultBuffer(std::string provider_id, std::string model,
                                           runtime::Clock& clock)
    : provider_id_(std::move(provider_id)), model_(std::move(model)), clock_(clock) {}

// The caller must hold live_mutex_ for as long as `live` is read. ended_while_recording keeps its
// default here; mark_realtime_result_final sets it later on the copy in the slot.
RealtimeFinalResult RealtimeResultBuffer::result_from_locked(const LiveState& live) const {
  RealtimeFinalResult result;
  result.text = live.text;
  result.provider_id = provider_id_;
  result.model = model_;
  result.unreliable_audio = live.unreliable_audio;
  result.raw_text = live.raw_text;
  result.lines.assign(live.lines.begin(), live.lines.end());
  result.dropped_chunks = live.dropped_chunks;
  result.lagged_chunks = live.lagged_chunks;
  return result;
}

RealtimeSnapshot RealtimeResultBuffer::snapshot_locked(bool is_final) const {
  RealtimeSnapshot snapshot;
  snapshot.provider_id = provider_id_;
  snapshot.model = model_;
  snapshot.text = live_.text;
  snapshot.lines.assign(live_.lines.begin(), live_.lines.end());
  snapshot.error = live_.error;
  snapshot.is_final = is_final;
  return snapshot;
}

RealtimeSnapshot RealtimeResultBuffer::store_realtime_text(std::string_view text, bool is_final) {
  // The cleaning and the split run before the lock: they are the costly part.
  std::string clean = clean_realtime_text(text);
  RealtimeLines split = split_realtime_lines(clean);

  std::lock_guard lock(live_mutex_);
  const runtime::Clock::SteadyTime now = clock_.now();
  runtime::Clock::Duration elapsed = kNeverStored;
  if (live_.last_stored_at) {
    // A clock reading that is not later than the last store counts as no time passed, so the
    // duration never goes negative.
    elapsed = now > *live_.last_stored_at ? now - *live_.last_stored_at : runtime::Clock::Duration{};
  }
  // A shorter correction has to wait: with 23 characters stored, a 20-character preview with as
  // many lines is skipped until 1.2 s have passed since the last store. Beyond five lines the line
  // count and joined length of the kept tail no longer show growth reliably, so split.total
  // decides by itself.
  const bool store = is_final || split.lines.size() > live_.lines.size() ||
                     joined_length(split.lines) > joined_length(live_.lines) ||
                     live_.lines.empty() || split.total > kBufferedLines ||
                     elapsed >= kPreviewRefresh;
  if (store) {
    live_.raw_text.assign(text);
    live_.text = std::move(clean);
    live_.lines = std::move(split.lines);
    // Moves only when something is stored, so a run of skipped previews cannot put off the timed
    // refresh.
    live_.last_stored_at = now;
  }
  if (is_final) {
    live_.final_received = true;
    RealtimeFinalResult result = result_from_locked(live_);
    // Lengths only: the dictated text stays out of the log.
    log::info(kStateTarget, "[RT BUFFER] Stored final realtime result provider='" + provider_id_ +
                                "' model='" + model_ + "' (len=" +
                                std::to_string(unicode::scalar_count(live_.text)) +
                                " chars, lines=" + std::to_string(live_.lines.size()) + ")");
    // Taken while live_mutex_ is still held. Code that needs both locks at once must keep this
    // order, since the reverse nesting could deadlock.
    std::lock_guard slot(final_mutex_);
    final_ = std::move(result);
  }
  return snapshot_locked(is_final);
}

void RealtimeResultBuffer::set_realtime_error(std::string message) {
  std::lock_guard lock(live_mutex_);
  live_.error = std::move(message);
}

RealtimeSnapshot RealtimeResultBuffer::snapshot_realtime_state() const {
  std::lock_guard lock(live_mutex_);
  return snapshot_locked(live_.final_received);
}

std::optional<RealtimeFinalResult> RealtimeResultBuffer::take_final_result() {
  std::lock_guard lock(final_mutex_);
  std::optional<RealtimeFinalResult> result = std::move(final_);
  // Moving from an optional leaves it engaged with a moved-from value; without the reset the next
  // call would hand out an emptied result.
  final_.reset();
  return result;
}

std::optional<RealtimeFinalResult> RealtimeResultBuffer::promote_preview_in_buffer() {
  // A waiting final result wins even when an error is set, and taking it empties the slot. The
  // slot's lock is released again before live_mutex_ is taken.
  if (std::optional<RealtimeFinalResult> waiting = take_final_result()) return waiting;
  std::lock_guard lock(live_mutex_);
  if (live_.error || unicode::trim(live_.text).empty()) return std::nullopt;
  RealtimeFinalResult result = result_from_locked(live_);
  log::info(kStateTarget,
            "[RT BUFFER] Promoted preview to final provider='" + provider_id_ + "' model='" +
                model_ + "' (len=" + std::to_string(unicode::scalar_count(live_.text)) + " chars)");
  return result;
}

// Changes only a result already waiting in the slot. With an empty slot it does nothing, and the
// live state's unreliable flag stays as it was either way.
void RealtimeResultBuffer::mark_realtime_result_final() {
  std::lock_guard lock(final_mutex_);
  if (!final_) return;
  final_->ended_while_recording = true;
  final_->unreliable_audio = true;
}

void RealtimeResultBuffer::record_dropped_audio_chunk() {
  {
    std::lock_guard lock(live_mutex_);
    live_.dropped_chunks = saturating_add(live_.dropped_chunks, 1);
    live_.unreliable_audio = true;
  }
  std::lock_guard lock(final_mutex_);
  if (!final_) return;
  final_->dropped_chunks = saturating_add(final_->dropped_chunks, 1);
  final_->unreliable_audio = true;
}

void RealtimeResultBuffer::record_lagged_audio_chunks(std::uint64_t count) {
  // Zero missed chunks must not mark the audio as unreliable.
  if (count == 0) return;
  {
    std::lock_guard lock(live_mutex_);
    live_.lagged_chunks = saturating_add(live_.lagged_chunks, count);
    live_.unreliable_audio = true;
  }
  std::lock_guard lock(final_mutex_);
  if (!final_) return;
  final_->lagged_chunks = saturating_add(final_->lagged_chunks, count);
  final_->unreliable_audio = true;
}

std::uint64_t RealtimeResultBuffer::dropped_chunks() const {
  std::lock_guard lock(live_mutex_);
  return live_.dropped_chunks;
}

std::uint64_t RealtimeResultBuffer::lagged_chunks() const {
  std::lock_guard lock(live_mutex_);
  return live_.lagged_chunks;
}

bool RealtimeResultBuffer::unreliable_audio() const {
  std::lock_guard lock(live_mutex_);
  return live_.unreliable_audio;
}

}  // namespace murmurpad::realtime
