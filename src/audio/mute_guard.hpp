// The one reference-counted mute of the system output while dictations run.
//
// Holders are named by the session they mute for, so every acquire is paired with exactly one
// release: the first holder mutes, the release of the last holder unmutes, and a second release
// for the same session (the stop stage and the session's end both let go) changes nothing.
//
// Only a mute the guard made itself is ever undone. An output the user had muted when the guard
// engaged stays muted, and so does one the user mutes between dictations: the guard remembers
// whether the mute in place is its own, not what the output looked like when it last engaged.
//
// Every mute query or change runs on the blocking pool with a new PlatformAudio from the
// factory. Acquire, release and reset are serialised by an asynchronous mutex held across them.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/platform_audio.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

// Log target of the guard.
inline constexpr std::string_view kMuteGuardLogTarget = "murmurpad_audio::mute_guard_v2";

class MuteGuard {
 public:
  using AudioFactory = std::function<std::unique_ptr<platform::PlatformAudio>()>;

  // `factory` makes the PlatformAudio of each blocking step; `clock` paces the reset.
  explicit MuteGuard(AudioFactory factory, runtime::Clock& clock = runtime::real_clock());

  // Adds `holder`; the first holder mutes the output unless it is muted already. A holder that
  // holds already is not counted twice. A failed query or mute is returned, and the holder
  // stays: its release is still expected.
  boost::asio::awaitable<Result<>> acquire(std::string holder);

  // Removes `holder`; when it was the last one and the mute in place is the guard's, unmutes.
  // A failed unmute is returned and retried by the next release or reset. Releasing a holder
  // that holds nothing changes nothing; with nobody holding at all it is an underflow, warned
  // about, and when the guard's own mute is still in place (a failed unmute) it retries the
  // unmute.
  boost::asio::awaitable<Result<>> release(std::string holder);

  // Drops every holder, undoes the guard's own mute (ignoring a failure, which stays to be
  // retried), then waits 50 ms.
  boost::asio::awaitable<void> reset();

  // The output's mute switch, read on the blocking pool.
  boost::asio::awaitable<Result<bool>> is_system_output_muted();

  // Current holders; readable at any time without the lock.
  std::uint32_t ref_count() const { return ref_count_.load(std::memory_order_acquire); }
  // Whether the mute in place was made by the guard and not undone yet.
  bool holds_own_mute() const { return own_mute_.load(std::memory_order_acquire); }

 private:
  // With the lock held.
  boost::asio::awaitable<Result<>> undo_own_mute();
  void set_holders_count();

  AudioFactory factory_;
  runtime::Clock& clock_;
  runtime::AsyncMutex lock_;
  std::set<std::string> holders_;
  std::atomic<std::uint32_t> ref_count_{0};
  std::atomic<bool> own_mute_{false};
};

// The process-wide guard, over the platform-service table's audio factory; never destroyed.
MuteGuard& mute_guard();

// The process-wide guard's operations, by the names the other components use.
boost::asio::awaitable<Result<>> acquire_mute_guard(std::string holder);
boost::asio::awaitable<Result<>> release_mute_guard(std::string holder);
boost::asio::awaitable<void> reset_mute_guard();
boost::asio::awaitable<Result<bool>> is_system_output_muted();

}  // namespace murmurpad::audio
