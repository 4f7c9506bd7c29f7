#include "telemetry/user_stats_store.hpp"

#include <chrono>
#include <system_error>

#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "runtime/blocking.hpp"
#include "runtime/timeout.hpp"
#include "telemetry/achievement_config.hpp"
#include "telemetry/achievement_reconciliation.hpp"
#include "unicode/utf8.hpp"

// GCC 12 mistakes Asio's recycling frame allocator (aligned_alloc behind operator new, with
// the matching operator delete) for a mismatched pair once both are inlined into a coroutine.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;

constexpr auto kStatsLockLimit = std::chrono::seconds(5);

// The stored record, or the new record when the file's metadata cannot be read (no file).
Result<UserStats> read_stats_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return UserStats{};
  auto bytes = os::read_file(path);
  if (!bytes) return fail("Failed to read stats file: " + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) {
    return fail(std::string("Failed to read stats file: stream did not contain valid UTF-8"));
  }
  auto stats = parse_user_stats(*bytes);
  if (!stats) return fail("Failed to parse stats: " + stats.error());
  return stats;
}

}  // namespace

UserStatsStore::UserStatsStore(Options options)
    : clock_(options.clock != nullptr ? options.clock : &runtime::real_clock()),
      load_definitions_(std::move(options.load_definitions)),
      patterns_(&telemetry::language_patterns()),
      file_{.path = fs::path(".") / kStatsFileName},
      achievements_dir_(".") {}

asio::awaitable<Result<UserStatsStore::StatsLock>> UserStatsStore::lock_user_stats(
    std::string label) {
  auto guard = co_await runtime::with_timeout(*clock_, kStatsLockLimit, record_mutex_.lock());
  if (!guard) co_return fail("Stats lock timeout in " + label);
  co_return StatsLock(std::move(*guard), &record_, &save_sequence_);
}

asio::awaitable<void> UserStatsStore::replace_cached_user_stats(UserStats stats) {
  auto published = std::make_shared<const UserStats>(stats);
  auto guard = co_await snapshot_mutex_.lock();
  snapshot_ = std::move(stats);
  std::lock_guard lock(published_mutex_);
  published_ = std::move(published);
}

std::shared_ptr<const UserStats> UserStatsStore::published_stats() const {
  std::lock_guard lock(published_mutex_);
  return published_;
}

asio::awaitable<std::optional<UserStats>> UserStatsStore::cached_user_stats() {
  auto guard = co_await snapshot_mutex_.lock();
  co_return snapshot_;
}

asio::awaitable<fs::path> UserStatsStore::stats_file_path() {
  auto guard = co_await file_mutex_.lock();
  co_return file_.path;
}

asio::awaitable<void> UserStatsStore::mark_unreadable(fs::path path) {
  auto guard = co_await file_mutex_.lock();
  if (file_.path == path) file_.unreadable = true;
}

asio::awaitable<void> UserStatsStore::mark_readable(fs::path path) {
  auto guard = co_await file_mutex_.lock();
  if (file_.path == path) file_.unreadable = false;
}

asio::awaitable<void> UserStatsStore::save_user_stats(UserStats stats,
                                                     std::optional<std::uint64_t> sequence) {
  auto in_order = co_await save_mutex_.lock();
  if (sequence) {
    if (*sequence <= last_saved_sequence_) co_return;
    last_saved_sequence_ = *sequence;
  }
  fs::path path;
  {
    auto guard = co_await file_mutex_.lock();
    path = file_.path;
    if (file_.unreadable) {
      // Moved while the path is held, so no other save can write the file before it is kept.
      auto move_aside = [path] { return core::move_aside_invalid(path); };
      auto moved = co_await runtime::run_blocking(std::move(move_aside));
      if (moved && !*moved) {
        log::warn(kUserStatsLogTarget, "Failed to move the unreadable stats file aside",
                  {{"path", path.string()}, {"error", moved->error()}});
      }
      file_.unreadable = false;
    }
  }
  std::string text = user_stats_to_pretty(stats);
  auto write = [path, text = std::move(text)] { return os::write_file_atomic(path, text, 0600); };
  auto written = co_await runtime::run_blocking(std::move(write));
  if (!written) {
    log::error(kUserStatsLogTarget, "Failed to save stats: " + written.error());
  } else if (!*written) {
    log::error(kUserStatsLogTarget, "Failed to save stats: " + written->error());
  }
}

asio::awaitable<AchievementDefinitions> UserStatsStore::definitions() {
  if (load_definitions_) {
    auto loaded = co_await load_definitions_(*this);
    co_return loaded;
  }
  co_return cached_definitions();
}

asio::awaitable<Result<>> UserStatsStore::load_stats() {
  fs::path path = co_await stats_file_path();
  AchievementDefinitions definitions = co_await this->definitions();
  auto read_file = [path] { return read_stats_file(path); };
  auto read = co_await runtime::run_blocking(std::move(read_file));
  if (!read) co_return fail("Failed to read stats file: " + read.error());
  if (!*read) {
    co_await mark_unreadable(path);
    co_return fail(read->error());
  }
  co_await mark_readable(path);
  UserStats stats = std::move(**read);
  static const std::vector<AchievementDefinition> kNoDefinitions;
  const bool unlocked =
      reconcile_achievements(stats, definitions != nullptr ? *definitions : kNoDefinitions,
                             Timestamp(clock_->system_now()));

  auto lock = co_await lock_user_stats("load_stats");
  if (!lock) co_return fail(lock.error());
  **lock = stats;
  const std::uint64_t sequence = lock->save_sequence();
  lock->unlock();

  co_await replace_cached_user_stats(stats);
  if (unlocked) co_await save_user_stats(stats, sequence);
  co_return Result<>();
}

asio::awaitable<Result<>> UserStatsStore::set_user_stats_directory(
    std::shared_ptr<const core::HostDirs> dirs, core::AppState state) {
  const fs::path data_dir = dirs->data_dir();
  {
    auto guard = co_await file_mutex_.lock();
    file_ = FileState{.path = data_dir / kStatsFileName};
    {
      std::lock_guard dir_lock(achievements_dir_mutex_);
      achievements_dir_ = data_dir;
    }
    std::lock_guard cache_lock(definitions_mutex_);
    definitions_cache_.reset();
  }

  auto loaded = co_await load_stats();
  if (!loaded) co_return loaded;

  std::vector<std::string> pending;
  auto lock = co_await lock_user_stats("get_pending_achievements");
  if (lock) {
    pending = (*lock)->achievements.pending_notifications;
    lock->unlock();
  }
  if (!pending.empty()) {
    state.pending_achievement_ids->set(std::move(pending));
    state.has_pending_achievements->store(true);
  }
  co_return Result<>();
}

asio::awaitable<runtime::AsyncMutex::Guard> UserStatsStore::acquire_write_permit() {
  return write_permit_.lock();
}

asio::awaitable<void> UserStatsStore::set_event_emitter(std::shared_ptr<EventEmitter> emitter) {
  auto guard = co_await emitter_mutex_.lock();
  emitter_ = std::move(emitter);
}

asio::awaitable<std::shared_ptr<EventEmitter>> UserStatsStore::event_emitter() {
  auto guard = co_await emitter_mutex_.lock();
  co_return emitter_;
}

asio::awaitable<void> UserStatsStore::set_unlock_listener(UnlockListener listener) {
  auto guard = co_await listener_mutex_.lock();
  unlock_listener_ = std::move(listener);
}

asio::awaitable<UserStatsStore::UnlockListener> UserStatsStore::unlock_listener() {
  auto guard = co_await listener_mutex_.lock();
  co_return unlock_listener_;
}

asio::awaitable<void> UserStatsStore::call_unlock_listener(std::vector<std::string> ids) {
  auto guard = co_await listener_mutex_.lock();
  if (unlock_listener_) unlock_listener_(std::move(ids));
}

fs::path UserStatsStore::achievements_dir() const {
  std::lock_guard lock(achievements_dir_mutex_);
  return achievements_dir_;
}

AchievementDefinitions UserStatsStore::cached_definitions() const {
  std::lock_guard lock(definitions_mutex_);
  return definitions_cache_;
}

void UserStatsStore::store_definitions(AchievementDefinitions definitions) {
  std::lock_guard lock(definitions_mutex_);
  definitions_cache_ = std::move(definitions);
}

std::shared_ptr<UserStatsStore> make_user_stats_store() {
  return std::make_shared<UserStatsStore>(
      UserStatsStore::Options{.clock = nullptr, .load_definitions = load_achievement_definitions});
}

}  // namespace murmurpad::telemetry
