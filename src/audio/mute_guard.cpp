#include "audio/mute_guard.hpp"

#include <chrono>
#include <utility>

#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;
using platform::PlatformAudio;

// One step on the blocking pool with a service object of its own. A plain function object
// rather than a lambda: g++ 12 destroys the captures of lambdas made inside coroutines twice.
template <class T>
struct BlockingStep {
  MuteGuard::AudioFactory factory;
  Result<T> (*step)(PlatformAudio&);

  Result<T> operator()() const {
    std::unique_ptr<PlatformAudio> audio = factory();
    return step(*audio);
  }
};

// A step that could not run gives `join_prefix` followed by the pool's reason.
template <class T>
boost::asio::awaitable<Result<T>> blocking_step(MuteGuard::AudioFactory factory,
                                                Result<T> (*step)(PlatformAudio&),
                                                std::string_view join_prefix) {
  BlockingStep<T> work{std::move(factory), step};
  auto outcome = co_await runtime::run_blocking(std::move(work));
  if (!outcome) co_return fail(std::string(join_prefix) + outcome.error());
  co_return std::move(*outcome);
}

Result<bool> read_mute(PlatformAudio& audio) {
  return audio.is_system_muted();
}
Result<> mute(PlatformAudio& audio) {
  return audio.mute_system_output();
}
Result<> unmute(PlatformAudio& audio) {
  return audio.unmute_system_output();
}

}  // namespace

MuteGuard::MuteGuard(AudioFactory factory, runtime::Clock& clock)
    : factory_(std::move(factory)), clock_(clock) {}

void MuteGuard::set_holders_count() {
  ref_count_.store(static_cast<std::uint32_t>(holders_.size()), std::memory_order_release);
}

boost::asio::awaitable<Result<>> MuteGuard::acquire(std::string holder) {
  auto guard = co_await lock_.lock();
  if (!holders_.insert(holder).second) {
    log::debug(kMuteGuardLogTarget, "[MuteGuardV2] " + holder + " holds the mute already");
    co_return Result<>();
  }
  set_holders_count();
  if (holders_.size() > 1) co_return Result<>();

  auto muted = co_await blocking_step<bool>(factory_, &read_mute, "join error: ");
  if (!muted) co_return fail(std::move(muted.error()));
  // A muted output is left alone: either the user muted it, or it is the guard's own mute from
  // an unmute that failed, which the last release will undo.
  if (*muted) co_return Result<>();
  auto changed = co_await blocking_step<void>(factory_, &mute, "join error: ");
  if (!changed) co_return changed;
  own_mute_.store(true, std::memory_order_release);
  co_return Result<>();
}

boost::asio::awaitable<Result<>> MuteGuard::release(std::string holder) {
  auto guard = co_await lock_.lock();
  if (holders_.erase(holder) == 0) {
    if (holders_.empty()) {
      // Every stop gets here: the stop stage and the session's end both let the session go.
      log::warn(kMuteGuardLogTarget,
                "[MuteGuardV2] release called with ref_count=0 (underflow); attempting recovery "
                "unmute");
      if (holds_own_mute()) {
        auto undone = co_await undo_own_mute();
        if (!undone) {
          log::error(kMuteGuardLogTarget,
                     "[MuteGuardV2] recovery unmute failed: " + undone.error());
        }
      }
    } else {
      log::debug(kMuteGuardLogTarget, "[MuteGuardV2] " + holder + " holds no mute to release");
    }
    co_return Result<>();
  }
  set_holders_count();
  if (!holders_.empty() || !holds_own_mute()) co_return Result<>();
  co_return co_await undo_own_mute();
}

boost::asio::awaitable<void> MuteGuard::reset() {
  {
    auto guard = co_await lock_.lock();
    holders_.clear();
    set_holders_count();
    if (holds_own_mute()) {
      auto undone = co_await undo_own_mute();
      (void)undone;
    }
  }
  co_await clock_.sleep_for(50ms);
}

boost::asio::awaitable<Result<bool>> MuteGuard::is_system_output_muted() {
  return blocking_step<bool>(factory_, &read_mute, "spawn_blocking failed: ");
}

boost::asio::awaitable<Result<>> MuteGuard::undo_own_mute() {
  auto undone = co_await blocking_step<void>(factory_, &unmute, "join error: ");
  if (undone) own_mute_.store(false, std::memory_order_release);
  co_return undone;
}

MuteGuard& mute_guard() {
  // Never destroyed: release tasks may still run while the process exits.
  static MuteGuard* const guard =
      new MuteGuard([] { return platform::platform_factories().audio(); });
  return *guard;
}

boost::asio::awaitable<Result<>> acquire_mute_guard(std::string holder) {
  return mute_guard().acquire(std::move(holder));
}

boost::asio::awaitable<Result<>> release_mute_guard(std::string holder) {
  return mute_guard().release(std::move(holder));
}

boost::asio::awaitable<void> reset_mute_guard() {
  return mute_guard().reset();
}

boost::asio::awaitable<Result<bool>> is_system_output_muted() {
  return mute_guard().is_system_output_muted();
}

}  // namespace murmurpad::audio
